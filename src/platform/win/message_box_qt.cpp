// The foundation's modal message box, shown with Qt. Installed when this
// library is loaded, so the foundation needs no window system of its own.
#include "platform/win/message_box_qt.h"

#include "common/share_manager.h"
#include "platform/message_box.h"
#include "platform/win/layer.h"

#include <QMessageBox>
#include <QShowEvent>

#include <optional>

namespace plat::win {

// ShowBox gets its type in the foundation's constants and answers with IDs from the Windows set,
// converting neither, so the two sets must agree.
static_assert(unsigned(MB_OK) == unsigned(plat::kMbOk) && unsigned(MB_OKCANCEL) == unsigned(plat::kMbOkCancel) &&
              unsigned(MB_ICONINFORMATION) == unsigned(plat::kMbIconInformation) &&
              int(IDOK) == int(plat::kIdOk) && int(IDCANCEL) == int(plat::kIdCancel));

namespace {

class CentredMessageBox : public QMessageBox {
public:
    explicit CentredMessageBox(std::optional<plat::ScreenRect> centreOn) : m_centreOn(centreOn) {}

protected:
    // The box settles its size while it is being shown; place it then,
    // before it reaches the screen.
    void showEvent(QShowEvent *e) override
    {
        QMessageBox::showEvent(e);
        if (m_centreOn) {
            const QPoint origin = CentredBoxOrigin(*m_centreOn, frameGeometry().width(), frameGeometry().height());
            move(origin);
        }
    }

private:
    std::optional<plat::ScreenRect> m_centreOn;
};

// Returns IDOK or IDCANCEL, or 0 without showing a box when called off the UI thread. A null
// centreOn leaves the placing to Qt.
int ShowBox(const char *text, const char *caption, unsigned type, const plat::ScreenRect *centreOn)
{
    if (!IsUiThread()) {
        CShareManager::ReportAssert(__FILE_NAME__, "MessageBox called off the UI thread", __LINE__);
        return 0;
    }
    CentredMessageBox box(centreOn ? std::optional<plat::ScreenRect>(*centreOn) : std::nullopt);
    box.setText(QString::fromUtf8(text ? text : ""));
    box.setWindowTitle(QString::fromUtf8(caption ? caption : ""));
    box.setIcon((type & 0xF0) == MB_ICONINFORMATION ? QMessageBox::Information : QMessageBox::NoIcon);
    // The low four bits choose the buttons; a type other than MB_OKCANCEL gets OK alone. The
    // escape button is what Esc counts as, so Esc gives IDOK in a box without Cancel.
    if ((type & 0x0F) == MB_OKCANCEL) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.setDefaultButton(QMessageBox::Ok);

    // Lets the pump dispatch posted messages while exec runs.
    ForeignLoopScope loop;
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Cancel) ? IDCANCEL : IDOK;
}

struct Installer {
    Installer() { plat::SetMessageBoxImpl(ShowBox); }
} g_installer;

} // namespace

// Half the free space goes on each side: 100 to 900 with width 300 gives 100 + 400 - 150 = 350. A
// box bigger than the rectangle starts outside it, as width 1000 gives 0.
QPoint CentredBoxOrigin(const plat::ScreenRect &on, int width, int height)
{
    return QPoint(on.left + (on.right - on.left) / 2 - width / 2, on.top + (on.bottom - on.top) / 2 - height / 2);
}

} // namespace plat::win
