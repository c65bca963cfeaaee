// kivoplayer: the player for recorder hard disks and backup folders.
#include "interface/err_log_stream.h"
#include "interface/win_main.h"
#include "platform/win/layer.h"
#include "platform/win/qt_platform.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace {

// The program's icon: the title-strip colours with the highlight.
QImage ProgramIcon()
{
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(QColor(0x32, 0x32, 0x32));
    QPainter p(&icon);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x40, 0xBA, 0xD2));
    p.drawPolygon(QPolygon({QPoint(10, 7), QPoint(25, 16), QPoint(10, 25)}));
    return icon;
}

} // namespace

int main(int argc, char **argv)
{
    // The trace file is emptied as the program starts.
    ErrLogStream::OpenDefault();
    plat::win::ApplyQtPlatform();
    QApplication app(argc, argv);
    plat::win::RegisterProgramIcon(kProgramIconId, ProgramIcon());
    // Any value names the program's own resources.
    static char resources;
    return WinMain(reinterpret_cast<HINSTANCE>(&resources), nullptr, argc > 1 ? argv[1] : nullptr, 0);
}
