// What the driven demos share: where their log goes and when they end (the
// file named by --quit appears, or --seconds N have passed).
#pragma once

#include "platform/clock.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

struct DemoOptions {
    FILE *log = nullptr;
    std::string quitFile;
    uint64_t endAt = 0;

    // --log FILE (else standard output), --quit FILE, --seconds N; false
    // when the log cannot be opened.
    bool Parse(int argc, char **argv)
    {
        const char *logPath = nullptr;
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::strcmp(argv[i], "--log") == 0)
                logPath = argv[i + 1];
            if (std::strcmp(argv[i], "--quit") == 0)
                quitFile = argv[i + 1];
            if (std::strcmp(argv[i], "--seconds") == 0)
                endAt = plat::TickCount64() + uint64_t(std::atoi(argv[i + 1])) * 1000;
        }
        log = logPath ? std::fopen(logPath, "w") : stdout;
        return log != nullptr;
    }

    bool ShouldEnd() const
    {
        const bool quit = !quitFile.empty() && QFile::exists(QString::fromStdString(quitFile));
        return quit || (endAt && plat::TickCount64() >= endAt);
    }
};
