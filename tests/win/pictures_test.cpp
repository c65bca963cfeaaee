// Pictures: PNG files through the picture library, flattened over a colour
// and checked against ImageMagick; device-independent bitmaps in and out,
// written as BMP files; stretching by averaging and by nearest pixel.
#include "win/win_test_support.h"

#include "platform/win/gdiplus.h"
#include "support/test_support.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace pictures_test {

using namespace wintest;
using kivotest::RunCommand;

namespace {

// Runs pictures through the Win32 and GDI+ calls and compares the resulting pixels with a
// reference made another way. AlphaPicture and MakeDib generate the sources, Load and
// CreateDIBitmap turn them into bitmaps, and PixelsOf or an image-backed device context brings the
// result back as a QImage. The references come from ImageMagick commands or from arithmetic in the
// test, and MaxDifference reduces a comparison to one number. Files live in a temporary directory
// per test. Bitmaps have to leave their device contexts before they are deleted, which fixes the
// order of the clean-up code.
constexpr COLORREF kStrip = RGB(0x32, 0x32, 0x32);

// RGBA columns of every alpha that matters, over rows of different colours.
QImage AlphaPicture()
{
    // Both tables are indexed by half the coordinate, so each pair of one alpha and one colour
    // fills a 2x2 block. Pixel (9, 0) takes alphas[4] and colours[0], which is opaque black.
    const int alphas[] = {0, 1, 128, 254, 255};
    const QRgb colours[] = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(200, 30, 90), qRgb(0x32, 0x32, 0x32),
                            qRgb(10, 250, 128)};
    // Straight rather than premultiplied alpha, so pixels with alpha 0 or 1 still carry their full
    // colour into the PNG.
    QImage img(10, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const QRgb c = colours[y / 2];
            img.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), alphas[x / 2]));
        }
    return img;
}

// Widens the path byte by byte, which suits plain ASCII paths only. The caller deletes the
// returned object, and a failed load is read from its GetLastStatus.
Gdiplus::Bitmap *Load(const std::string &path)
{
    const std::wstring wide(path.begin(), path.end());
    return Gdiplus::Bitmap::FromFile(wide.c_str());
}

// The pixels of a bitmap, read back through a memory context.
QImage PixelsOf(HBITMAP bm, int w, int h)
{
    HDC dc = CreateCompatibleDC(nullptr);
    // A bitmap can be selected into one device context at a time, so the previous object is put
    // back before the context goes and the caller may select the bitmap elsewhere.
    HGDIOBJ old = SelectObject(dc, bm);
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // COLORREF keeps red in its low byte while QRgb keeps blue there, so the channels are
            // taken apart and packed again.
            const COLORREF c = GetPixel(dc, x, y);
            out.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    SelectObject(dc, old);
    DeleteDC(dc);
    return out;
}

// Returns the largest difference in one colour channel, ignoring alpha. Images of different sizes
// give 256, more than two bytes can differ by, and skip the loop, so that every tolerance used
// here fails.
int MaxDifference(const QImage &a, const QImage &b)
{
    int worst = a.size() == b.size() ? 0 : 256;
    for (int y = 0; worst < 256 && y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// A file that cannot be read gives a null image, whose size of 0x0 makes MaxDifference report 256
// against a real picture.
QImage ReadPpm(const std::string &path)
{
    QImage img(QString::fromStdString(path));
    return img.convertToFormat(QImage::Format_RGB32);
}

// Computes the CRC that PNG chunks use: reflected polynomial, all ones to start, inverted at the
// end. Subtracting the low bit from 0 gives a mask of all ones or zero, so the polynomial is
// applied only when a 1 is shifted out.
uint32_t Crc32(const unsigned char *p, size_t n)
{
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
    }
    return ~c;
}

// The file with other dimensions in its IHDR chunk (width and height at 16
// and 20, the chunk's CRC at 29), its pixel data left as it was.
QByteArray Declaring(QByteArray png, uint32_t width, uint32_t height)
{
    // PNG stores numbers with the high byte first: 30000 is 0x7530 and is written as 00 00 75 30.
    // The array came in by value, so the caller's copy stays unchanged.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    // The CRC covers the four-byte chunk type at 12 and the 13 data bytes after it, 17 in all. It
    // is taken after the new dimensions are in place; with a stale CRC the header itself would be
    // corrupt and the size would not be what is tested.
    const uint32_t crc = Crc32(reinterpret_cast<const unsigned char *>(png.constData()) + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

// Replaces an existing file. The stream is a temporary that closes at the end of the statement, so
// the bytes are on file before the next Load.
void WriteBytes(const std::string &path, const QByteArray &bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

} // namespace

TEST(WinPictures, APngFlattenedOverTheStripColourMatchesImageMagick)
{
    KIVO_REQUIRE_COMMANDS("convert", "compare", "identify");
    kivotest::TempDir dir;
    const std::string png = dir.File("alpha.png");
    ASSERT_TRUE(AlphaPicture().save(QString::fromStdString(png)));
    int status = 0;
    // The colour #323232 is kStrip, so both sides blend over the same background.
    RunCommand("convert " + png + " -background '#323232' -flatten " + dir.File("flat.ppm"), &status);
    ASSERT_EQ(status, 0);

    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    Gdiplus::Bitmap *picture = Load(png);
    ASSERT_EQ(picture->GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(picture->GetWidth(), 10u);
    EXPECT_EQ(picture->GetHeight(), 10u);
    Gdiplus::Color background;
    background.SetFromCOLORREF(kStrip);
    HBITMAP normal = nullptr;
    ASSERT_EQ(picture->GetHBITMAP(background, &normal), Gdiplus::Ok);
    // The HBITMAP is an object of its own, so it stays usable after the picture it was made from
    // is deleted.
    delete picture;
    const QImage flat = PixelsOf(normal, 10, 10);
    // One step of tolerance allows for different rounding. White at alpha 128 over 50 gives (255 *
    // 128 + 50 * 127) / 255 = 152.9, which may end as 152 or 153.
    EXPECT_LE(MaxDifference(flat, ReadPpm(dir.File("flat.ppm"))), 1);

    // The button's hover and disabled pictures, made pixel by pixel as the
    // buttons make them: background pixels stay, others turn highlight;
    // every pixel is dimmed toward the background plus one.
    HDC screen = GetDC(nullptr);
    HDC src = CreateCompatibleDC(screen), hover = CreateCompatibleDC(screen), dim = CreateCompatibleDC(screen);
    HBITMAP hoverBm = CreateCompatibleBitmap(screen, 10, 10), dimBm = CreateCompatibleBitmap(screen, 10, 10);
    SelectObject(src, normal);
    SelectObject(hover, hoverBm);
    SelectObject(dim, dimBm);
    // One step above kStrip in each channel. The weights 150 and 105 below add up to 255, so
    // dimming is a weighted mean: black gives (51 * 150 + 0 * 105) / 255 = 30.
    const COLORREF f = RGB(0x33, 0x33, 0x33);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const COLORREF c = GetPixel(src, x, y);
            // The comparison is exact, so a pixel whose blended colour happens to equal kStrip
            // counts as background whatever its alpha was.
            SetPixel(hover, x, y, c == kStrip ? c : RGB(0x40, 0xBA, 0xD2));
            SetPixel(dim, x, y,
                     RGB((GetRValue(f) * 150 + GetRValue(c) * 105) / 255, (GetGValue(f) * 150 + GetGValue(c) * 105) / 255,
                         (GetBValue(f) * 150 + GetBValue(c) * 105) / 255));
        }
    // Alpha 0 gives the background exactly; opaque black dims to 30.
    EXPECT_EQ(GetPixel(hover, 0, 0), kStrip);
    EXPECT_EQ(GetPixel(hover, 0, 6), kStrip) << "an opaque pixel of the background colour";
    EXPECT_EQ(GetPixel(hover, 9, 0), RGB(0x40, 0xBA, 0xD2));
    EXPECT_EQ(GetPixel(dim, 9, 0), RGB(30, 30, 30));
    ReleaseDC(nullptr, screen);
    // The contexts go first because a bitmap that is still selected into one cannot be deleted,
    // and the deletions below are expected to succeed.
    for (HDC dc : {src, hover, dim})
        DeleteDC(dc);
    for (HBITMAP bm : {normal, hoverBm, dimBm})
        EXPECT_TRUE(DeleteObject(bm));
    Gdiplus::GdiplusShutdown(token);
}

TEST(WinPictures, DamagedOrOversizedFilesGiveNoBitmap)
{
    kivotest::TempDir dir;
    QByteArray good;
    {
        // The inner block ends the QFile's life, which flushes and closes it before the file is
        // opened again for reading.
        QFile f(QString::fromStdString(dir.File("good.png")));
        ASSERT_TRUE(AlphaPicture().save(&f, "PNG"));
    }
    {
        QFile f(QString::fromStdString(dir.File("good.png")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        good = f.readAll();
    }
    // Guards the fixed offsets used next: Declaring writes up to byte 32, and the damage goes 20
    // bytes before the end.
    ASSERT_GT(good.size(), 60);
    const QByteArray huge = Declaring(good, 30000, 30000);
    QByteArray damaged = good;
    // The closing IEND chunk takes the last 12 bytes and the CRC of the chunk before it the four
    // before those, so this byte is chunk data. XOR with a nonzero value is sure to change it, and
    // the stored CRC no longer fits.
    damaged[good.size() - 20] = char(damaged[good.size() - 20] ^ 0x5A); // inside the image data
    const struct {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"truncated.png", good.left(good.size() / 2)},
        {"crc.png", damaged},
        {"empty.png", QByteArray()},
        {"huge.png", huge},
        {"text.png", QByteArray("this is not a picture\n")},
    };
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        WriteBytes(dir.File(file.name), file.bytes);
        Gdiplus::Bitmap *b = Load(dir.File(file.name));
        // A failed load still yields an object; the error is in its status, and the object has to
        // be deleted as usual.
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b->GetLastStatus(), Gdiplus::Ok);
        // Starts as a non-null value so that the null expected afterwards proves that the failing
        // call cleared it.
        HBITMAP out = reinterpret_cast<HBITMAP>(1);
        EXPECT_NE(b->GetHBITMAP(Gdiplus::Color(0, 0, 0), &out), Gdiplus::Ok);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(b->GetWidth(), 0u);
        delete b;
    }
    // Pictures up to the limit are decoded (and fail here for lack of data);
    // one row more is refused before decoding.
    const struct {
        uint32_t width, height;
        // The two statuses tell the stages apart. 4096 x 4096 is 16777216 pixels and gets as far
        // as decoding; the extra row adds 4096 pixels and is turned away by size. Both headers
        // carry a valid CRC, so only the dimensions differ.
        Gdiplus::Status status;
    } limits[] = {{4096, 4096, Gdiplus::UnknownImageFormat}, {4096, 4097, Gdiplus::OutOfMemory}};
    for (const auto &l : limits) {
        WriteBytes(dir.File("limit.png"), Declaring(good, l.width, l.height));
        Gdiplus::Bitmap *b = Load(dir.File("limit.png"));
        EXPECT_EQ(b->GetLastStatus(), l.status) << l.width << "x" << l.height;
        delete b;
    }
    Gdiplus::Bitmap *missing = Load(dir.File("missing.png"));
    EXPECT_EQ(missing->GetLastStatus(), Gdiplus::FileNotFound);
    delete missing;
}

namespace {

// A 24-bit bottom-up buffer with padded rows, and the same picture as PPM.
struct Dib {
    BITMAPINFO info{};
    std::vector<BYTE> bits;
};

// Writes each pixel twice, into a top-down QImage saved as the reference file and into the
// bottom-up buffer, so the two describe one picture.
Dib MakeDib(int w, int h, const std::string &ppm)
{
    Dib d;
    d.info.bmiHeader = BITMAPINFOHEADER{40, w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Rows are padded to a multiple of four bytes: 37 pixels take 111 bytes and become 112, 70
    // pixels take 210 and become 212.
    const int stride = (w * 3 + 3) / 4 * 4;
    d.bits.assign(size_t(stride) * h, 0);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each channel follows its own formula in x and y, so flipped rows, swapped channels
            // or a wrong stride show up as differing pixels.
            const int r = (x * 37 + y * 11) % 256, g = (x * 5 + y * 29) % 256, b = (x * y * 3) % 256;
            img.setPixel(x, y, qRgb(r, g, b));
            // Picture row 0 is stored last: with 23 rows of 112 bytes it starts at 22 * 112 =
            // 2464. The bytes of a pixel run blue, green, red.
            BYTE *p = &d.bits[size_t(h - 1 - y) * stride + size_t(x) * 3];
            p[0] = BYTE(b);
            p[1] = BYTE(g);
            p[2] = BYTE(r);
        }
    img.save(QString::fromStdString(ppm), "PPM");
    return d;
}

void WriteBmp(const std::string &path, const BITMAPINFOHEADER &h, const std::vector<BYTE> &bits)
{
    // The pixels start at 54, after the 14-byte file header and the 40-byte info header. Both are
    // written straight from memory, so the structures must have exactly these sizes.
    BITMAPFILEHEADER f{0x4D42, DWORD(54 + bits.size()), 0, 0, 54};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(&f), sizeof f);
    out.write(reinterpret_cast<const char *>(&h), sizeof h);
    out.write(reinterpret_cast<const char *>(bits.data()), std::streamsize(bits.size()));
}

} // namespace

TEST(WinPictures, ADibGoesInAndComesBackOutAsBmpFilesEqualToTheSource)
{
    KIVO_REQUIRE_COMMANDS("convert", "compare", "identify");
    kivotest::TempDir dir;
    const Dib dib = MakeDib(37, 23, dir.File("source.ppm"));
    HDC screen = GetDC(nullptr);
    HBITMAP bm = CreateDIBitmap(screen, &dib.info.bmiHeader, CBM_INIT, dib.bits.data(), &dib.info, DIB_RGB_COLORS);
    ASSERT_NE(bm, nullptr);
    for (WORD bits : {WORD(32), WORD(24)}) {
        SCOPED_TRACE(bits);
        BITMAPINFO info{};
        info.bmiHeader = BITMAPINFOHEADER{40, 37, 23, 1, bits, BI_RGB, 0, 0, 0, 0, 0};
        // The row size rounded up to whole 32-bit words: 24 bits give 919 / 32 = 28 words or 112
        // bytes, 2576 for 23 rows; 32 bits give 37 words or 148 bytes, 3404 in all.
        const size_t size = size_t(23) * ((37 * bits + 31) / 32) * 4;
        std::vector<BYTE> out(size);
        ASSERT_EQ(GetDIBits(screen, bm, 0, 23, out.data(), &info, DIB_RGB_COLORS), 23);
        // The size went in as 0, so this value was filled in by the call; the same header is then
        // written to the file.
        EXPECT_EQ(info.bmiHeader.biSizeImage, size);
        const std::string bmp = dir.File("out" + std::to_string(bits) + ".bmp");
        WriteBmp(bmp, info.bmiHeader, out);
        EXPECT_EQ(RunCommand("identify -format '%w %h %z' " + bmp), "37 23 8");
        int status = 0;
        // The AE metric counts differing pixels. compare prints it to the error stream, hence the
        // redirection.
        const std::string ae =
            RunCommand("compare -metric AE " + dir.File("source.ppm") + " " + bmp + " null: 2>&1", &status);
        EXPECT_EQ(ae, "0");
    }
    // Without bits and a bit count, the header is filled in.
    BITMAPINFO asked{};
    asked.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_NE(GetDIBits(screen, bm, 0, 23, nullptr, &asked, DIB_RGB_COLORS), 0);
    EXPECT_EQ(asked.bmiHeader.biWidth, 37);
    EXPECT_EQ(asked.bmiHeader.biHeight, 23);
    EXPECT_EQ(asked.bmiHeader.biBitCount, 32);
    EXPECT_EQ(asked.bmiHeader.biSizeImage, 37u * 23 * 4);
    // Top-down rows read the same picture.
    BITMAPINFO down{};
    down.bmiHeader = BITMAPINFOHEADER{40, 37, -23, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> rows(size_t(37) * 23 * 4);
    ASSERT_EQ(GetDIBits(screen, bm, 0, 23, rows.data(), &down, DIB_RGB_COLORS), 23);
    EXPECT_EQ(rows[0], dib.bits[size_t(22) * 112]) << "the first top-down row is the last stored one";

    // Headers of other kinds are refused.
    const auto refused = [&](BITMAPINFOHEADER h) {
        BITMAPINFO i{};
        i.bmiHeader = h;
        return CreateDIBitmap(screen, &h, CBM_INIT, dib.bits.data(), &i, DIB_RGB_COLORS) == nullptr;
    };
    EXPECT_TRUE(refused(BITMAPINFOHEADER{12, 37, 23, 1, 24, BI_RGB, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(refused(BITMAPINFOHEADER{40, 37, 23, 1, 8, BI_RGB, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(refused(BITMAPINFOHEADER{40, 37, 23, 1, 16, BI_RGB, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(refused(BITMAPINFOHEADER{40, 37, 23, 1, 32, 3, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(refused(BITMAPINFOHEADER{40, 0, 23, 1, 24, BI_RGB, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(refused(BITMAPINFOHEADER{40, 37, 0, 1, 24, BI_RGB, 0, 0, 0, 0, 0}));
    // Rows of 300000 bytes times 100000 rows make 30000000000 bytes, more than 32 bits can hold.
    EXPECT_TRUE(refused(BITMAPINFOHEADER{40, 100000, 100000, 1, 24, BI_RGB, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(refused(BITMAPINFOHEADER{40, 1, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0})) << "the smallest picture";
    EXPECT_TRUE(DeleteObject(bm));
    ReleaseDC(nullptr, screen);
}

TEST(WinPictures, HalftoneAveragesAsImageMagickScalesColorOnColorTakesNearestPixels)
{
    KIVO_REQUIRE_COMMANDS("convert", "compare", "identify");
    kivotest::TempDir dir;
    const Dib dib = MakeDib(70, 42, dir.File("source.ppm"));
    HDC screen = GetDC(nullptr);
    HBITMAP bm = CreateDIBitmap(screen, &dib.info.bmiHeader, CBM_INIT, dib.bits.data(), &dib.info, DIB_RGB_COLORS);
    HDC src = CreateCompatibleDC(screen);
    SelectObject(src, bm);
    // 35x21 halves the source, so each target pixel covers a whole 2x2 block. 30x18 shrinks by
    // 7/3, which makes target pixels cover parts of source pixels.
    const struct {
        int w, h;
    } sizes[] = {{35, 21}, {30, 18}};
    for (const auto &s : sizes) {
        for (int mode : {HALFTONE, COLORONCOLOR}) {
            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " mode " << mode);
            // Four extra pixels each way leave a black frame two pixels wide around the stretched
            // picture, where stray drawing would show.
            QImage target(s.w + 4, s.h + 4, QImage::Format_RGB32);
            target.fill(Qt::black);
            HDC dc = plat::win::CreateImageDC(&target);
            SetStretchBltMode(dc, mode);
            ASSERT_TRUE(StretchBlt(dc, 2, 2, s.w, s.h, src, 0, 0, 70, 42, SRCCOPY));
            DeleteDC(dc);
            QImage want;
            if (mode == HALFTONE) {
                const std::string ppm = dir.File("want.ppm");
                // The exclamation mark makes ImageMagick take the size exactly instead of keeping
                // the proportions.
                RunCommand("convert " + dir.File("source.ppm") + " -scale " + std::to_string(s.w) + "x" +
                           std::to_string(s.h) + "! " + ppm);
                want = ReadPpm(ppm);
            } else {
                // The source pixel under each target pixel's centre.
                const QImage source = ReadPpm(dir.File("source.ppm"));
                want = QImage(s.w, s.h, QImage::Format_RGB32);
                for (int y = 0; y < s.h; ++y)
                    for (int x = 0; x < s.w; ++x)
                        want.setPixel(x, y, source.pixel(int((x + 0.5) * 70 / s.w), int((y + 0.5) * 42 / s.h)));
            }
            // Averages may round differently by up to 2, while nearest-pixel copies involve no
            // arithmetic on colours and must match exactly.
            EXPECT_LE(MaxDifference(target.copy(2, 2, s.w, s.h), want), mode == HALFTONE ? 2 : 0);
            EXPECT_EQ(target.pixel(1, 1), qRgb(0, 0, 0)) << "nothing outside the target";
            // The picture covers 2 to s.w + 1 across and 2 to s.h + 1 down, so this is the first
            // pixel diagonally past its lower right corner.
            EXPECT_EQ(target.pixel(s.w + 2, s.h + 2), qRgb(0, 0, 0));
        }
    }
    DeleteDC(src);
    DeleteObject(bm);
    ReleaseDC(nullptr, screen);
}

} // namespace pictures_test
