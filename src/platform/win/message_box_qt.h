// Where the message box goes: its centre on the centre of the rectangle it
// is shown over (integer halves, as the box's callers compute them).
#pragma once

#include "platform/message_box.h"

#include <QPoint>

namespace plat::win {

QPoint CentredBoxOrigin(const plat::ScreenRect &on, int width, int height);

} // namespace plat::win
