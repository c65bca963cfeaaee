/*
 * Answers stream queries from a record's append-information field. Each call copies the field into
 * a terminated string, parses it afresh and walks or searches its stream elements, so nothing is
 * kept between calls.
 */
#include "cfgpack/channel_links.h"

#include "cfgpack/cfg_records.h"
#include "cfgpack/channel_append_info.h"
#include "common/share_manager.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// strnlen bounds the copy for a field without a terminating zero; the string then supplies the
// zero.
std::string FieldText(const char *field)
{
    return std::string(field, strnlen(field, CFG_APPEND_LEN));
}

} // namespace

int AppendStreamCount(const char *field)
{
    ChannelAppendInfoHelp info(FieldText(field).c_str());
    int count = 0;
    for (tinyxml2::XMLElement *s = info.FirstStream(); s; s = s->NextSiblingElement())
        ++count;
    return count;
}

bool AppendStreamResolution(const char *field, int index, int *width, int *height)
{
    ChannelAppendInfoHelp info(FieldText(field).c_str());
    // Callers count from 0 but "idx" counts from 1, so index 0 looks for idx 1.
    tinyxml2::XMLElement *stream = info.FindStream(unsigned(index + 1));
    if (!stream)
        return false;
    const char *res = stream->Attribute("res");
    *width = 0;
    *height = 0;
    // A missing or unreadable "res" leaves 0 by 0 and still gives true.
    if (res)
        std::sscanf(res, "%dx%d", width, height);
    return true;
}

bool AppendStreamText(const char *field, int index, char *buf, int len)
{
    ChannelAppendInfoHelp info(FieldText(field).c_str());
    tinyxml2::XMLElement *stream = info.FindStream(unsigned(index + 1));
    if (!stream || !buf || len <= 0)
        return false;
    const char *res = stream->Attribute("res");
    const char *fps = stream->Attribute("fps");
    // The attributes come from a recorder and may be of any length: cut the
    // text at the caller's buffer rather than write past it.
    int needed = std::snprintf(buf, size_t(len), "%d %s %sfps", index + 1, res ? res : "", fps ? fps : "");
    // snprintf's result leaves out the zero, so equality already means a cut: the 17 characters of
    // "1 1920x1080 25fps" need a len of 18.
    if (needed >= len)
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
    return true;
}
