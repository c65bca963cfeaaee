// Scaling a part of an image for StretchBlt: nearest neighbour (each target
// pixel takes the source pixel under its centre) and area averaging (each
// target pixel is the mean of the source area it covers, partly covered
// pixels weighted by the part covered).
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

namespace plat::win {

// source must lie within image; the result is 32-bit colour of size `to`.
QImage ScaleNearest(const QImage &image, const QRect &source, const QSize &to);
QImage ScaleAveraging(const QImage &image, const QRect &source, const QSize &to);

} // namespace plat::win
