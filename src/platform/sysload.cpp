#include "platform/sysload.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

bool ReadCpuTimes(CpuTimes &out, const char *path)
{
    FILE *f = std::fopen(path, "re");
    if (!f)
        return false;
    char line[1024];
    bool found = false;
    CpuTimes t;
    while (!found && std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "cpu ", 4) != 0)
            continue;
        // user nice system idle iowait irq softirq steal guest guest_nice
        const char *p = line + 4;
        for (int field = 0;; ++field) {
            char *end;
            unsigned long long v = std::strtoull(p, &end, 10);
            if (end == p)
                break;
            t.total += v;
            if (field == 3 || field == 4)
                t.idle += v;
            p = end;
        }
        found = t.total != 0;
    }
    std::fclose(f);
    if (found)
        out = t;
    return found;
}

int MemoryLoadPercent(const char *path)
{
    FILE *f = std::fopen(path, "re");
    if (!f)
        return 0;
    // Values in kB; a field that is missing stays unset.
    struct Field {
        const char *name;
        unsigned long long kb;
        bool seen;
    } fields[] = {{"MemTotal:", 0, false},
                  {"MemAvailable:", 0, false},
                  {"MemFree:", 0, false},
                  {"Buffers:", 0, false},
                  {"Cached:", 0, false}};
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        for (Field &field : fields) {
            const size_t n = std::strlen(field.name);
            if (field.seen || std::strncmp(line, field.name, n) != 0)
                continue;
            char *end;
            const unsigned long long v = std::strtoull(line + n, &end, 10);
            if (end != line + n) {
                field.kb = v;
                field.seen = true;
            }
        }
    }
    std::fclose(f);
    const unsigned long long total = fields[0].kb;
    unsigned long long available = fields[1].kb;
    if (!fields[1].seen)
        available = fields[2].kb + fields[3].kb + fields[4].kb;
    if (available >= total) // also a missing or zero total
        return 0;
    // The status line's figure is cut, never rounded up: 100 only when
    // nothing at all is left. Wide enough for any figure a file can hold.
    const auto used = static_cast<unsigned __int128>(total - available);
    return int(used * 100 / total);
}

} // namespace plat
