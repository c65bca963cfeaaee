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

} // namespace plat
