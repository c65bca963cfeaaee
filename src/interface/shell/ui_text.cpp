/*
 * Fetches texts by key and fills in their variable parts.
 */
#include "interface/shell/ui_text.h"

#include "common/helper.h"

std::string Text(const char *key)
{
    return Helper::Instance().GetText(key);
}

std::string PathText(const char *key, const std::string &path)
{
    return Text(key) + "\n" + path;
}

std::string Filled(std::string pattern, std::initializer_list<std::string> values)
{
    size_t at = 0;
    for (const std::string &value : values) {
        at = pattern.find("%s", at);
        if (at == std::string::npos)
            break;
        pattern.replace(at, 2, value);
        // Skips the inserted value, so a "%s" inside it stays as text: "%s in %s" with "a%s" and
        // "b" gives "a%s in b".
        at += value.size();
    }
    return pattern;
}
