/*
 * Maps each target pixel back onto the source rectangle, after converting the image to RGB32 so
 * that lines can be read as QRgb. ScaleNearest looks up one source pixel. ScaleAveraging takes its
 * mean in two passes, across and then down, with weights from Spans; the sums between the passes
 * stay doubles, so rounding happens once, at the end.
 */
#include "platform/win/image_scale.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plat::win {

namespace {

// The source pixels one target pixel covers along an axis, with the share
// of each.
struct Span {
    // Counted from the start of the source rectangle, not of the image.
    int first;
    std::vector<double> weights;
};

// Shrinking 5 pixels to 2 gives a step of 2.5: the first span starts at 0 with weights 0.4, 0.4,
// 0.2, the second at 2 with 0.2, 0.4, 0.4. Weights of a span add up to 1, apart from rounding.
// When enlarging, a span may lie within a single pixel, which then weighs 1.
std::vector<Span> Spans(int sourceLength, int targetLength)
{
    std::vector<Span> spans(targetLength);
    const double step = double(sourceLength) / targetLength;
    for (int i = 0; i < targetLength; ++i) {
        const double from = i * step;
        // The product may round to slightly above the source length; the clamp keeps the last span
        // inside it.
        const double to = std::min((i + 1) * step, double(sourceLength));
        Span &s = spans[i];
        s.first = int(std::floor(from));
        for (int k = s.first; k < to && k < sourceLength; ++k) {
            const double covered = std::min(to, k + 1.0) - std::max(from, double(k));
            s.weights.push_back(covered / (to - from));
        }
    }
    return spans;
}

} // namespace

QImage ScaleNearest(const QImage &image, const QRect &source, const QSize &to)
{
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    QImage out(to, QImage::Format_RGB32);
    std::vector<int> columns(to.width());
    // The half picks the pixel's centre: 10 columns to 4 take source columns 1, 3, 6 and 8.
    for (int x = 0; x < to.width(); ++x)
        columns[x] = source.left() + int((x + 0.5) * source.width() / to.width());
    for (int y = 0; y < to.height(); ++y) {
        const int sy = source.top() + int((y + 0.5) * source.height() / to.height());
        const QRgb *in = reinterpret_cast<const QRgb *>(src.constScanLine(sy));
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < to.width(); ++x)
            line[x] = in[columns[x]];
    }
    return out;
}

QImage ScaleAveraging(const QImage &image, const QRect &source, const QSize &to)
{
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    const std::vector<Span> across = Spans(source.width(), to.width());
    const std::vector<Span> down = Spans(source.height(), to.height());
    // Across first, into one row of sums per source row.
    std::vector<double> rows(size_t(source.height()) * to.width() * 3);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(src.constScanLine(source.top() + y)) + source.left();
        double *row = &rows[size_t(y) * to.width() * 3];
        for (int x = 0; x < to.width(); ++x) {
            double r = 0, g = 0, b = 0;
            const Span &s = across[x];
            for (size_t k = 0; k < s.weights.size(); ++k) {
                const QRgb p = in[s.first + int(k)];
                r += qRed(p) * s.weights[k];
                g += qGreen(p) * s.weights[k];
                b += qBlue(p) * s.weights[k];
            }
            row[x * 3] = r;
            row[x * 3 + 1] = g;
            row[x * 3 + 2] = b;
        }
    }
    QImage out(to, QImage::Format_RGB32);
    for (int y = 0; y < to.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        const Span &s = down[y];
        for (int x = 0; x < to.width(); ++x) {
            double c[3] = {0, 0, 0};
            for (size_t k = 0; k < s.weights.size(); ++k) {
                const double *row = &rows[(size_t(s.first) + k) * to.width() * 3 + size_t(x) * 3];
                for (int i = 0; i < 3; ++i)
                    c[i] += row[i] * s.weights[k];
            }
            // Rounds instead of truncating, because a white area may sum to slightly under 255 and
            // would come out as 254.
            line[x] = qRgb(int(std::lround(c[0])), int(std::lround(c[1])), int(std::lround(c[2])));
        }
    }
    return out;
}

} // namespace plat::win
