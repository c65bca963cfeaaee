/*
 * Orders recording spans for sorting; a span with start 0 is reported but still compared.
 */
#include "avpstore/base/section_span.h"

#include "common/share_manager.h"

namespace {

const char kHeaderSource[] = "StoreManager\\AVPStoreKIVO\\PathManager.h";

} // namespace

bool SpanLess(const section_span &a, const section_span &b)
{
    if (a.start == 0)
        CShareManager::ReportAssert(kHeaderSource, "ASSERT", ReportId(107));
    if (b.start == 0)
        CShareManager::ReportAssert(kHeaderSource, "ASSERT", ReportId(108));
    if (a.end != b.end) {
        // Exactly one end may be 0 here: of ends 100 and 0, the 100 sorts first.
        if (a.end == 0 || b.end == 0)
            return b.end == 0;
        return a.end < b.end;
    }
    return a.start < b.start;
}
