// kivo_pictures TABLE OUTDIR: draws every picture the table lists into
// OUTDIR (the folder of the program), so that no picture has to be kept in
// the repository. The table is pictures.txt beside this file.
#include "drawings.h"

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Row {
    std::string path, drawing, argument;
    int width = 0, height = 0;
};

// "path width height drawing [argument]  # comment"; false for a row
// that says nothing (blank or comment only).
bool ParseRow(const std::string &line, Row &row, std::string &error)
{
    std::istringstream in(line.substr(0, line.find('#')));
    if (!(in >> row.path))
        return false;
    if (!(in >> row.width >> row.height >> row.drawing)) {
        error = "expected: path width height drawing [argument]";
        return true;
    }
    in >> row.argument;
    std::string extra;
    if (in >> extra)
        error = "unexpected \"" + extra + "\"";
    else if (row.width < 1 || row.height < 1 || row.width > 1024 || row.height > 1024)
        error = "size out of range";
    else if (row.path.front() == '/' || row.path.find("..") != std::string::npos)
        error = "the path must stay inside the output folder";
    return true;
}

bool Draw(const Row &row, const std::filesystem::path &out, std::string &error)
{
    const pictures::Drawing draw = pictures::FindDrawing(row.drawing);
    if (!draw) {
        error = "no drawing \"" + row.drawing + "\"";
        return false;
    }
    QImage image(row.width, row.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, image.size(), row.argument);
    }
    const std::filesystem::path file = out / row.path;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (!image.save(QString::fromStdString(file.string()), "PNG")) {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TABLE OUTDIR\n", argv[0]);
        return 2;
    }
    std::ifstream table(argv[1]);
    if (!table) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 2;
    }
    std::string line, error;
    int number = 0, failures = 0;
    while (std::getline(table, line)) {
        ++number;
        Row row;
        if (!ParseRow(line, row, error))
            continue;
        if (error.empty())
            Draw(row, argv[2], error);
        if (!error.empty()) {
            std::fprintf(stderr, "%s:%d: %s\n", argv[1], number, error.c_str());
            error.clear();
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
