#include "interface/shell/ui_text.h"

#include "common/helper.h"

std::string Text(const char *key)
{
    return Helper::Instance().GetText(key);
}
