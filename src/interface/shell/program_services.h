// What WinMain runs of the rest of the program between creating the main
// window and entering the message loop: the main frame, then the start of
// the services. The program's own set is filled in by the main-window and
// start-up work; a test hands WinMain its own.
#pragma once

#include <memory>

class MainFrame;
class ServiceLifecycle;

class ProgramServices {
public:
    virtual ~ProgramServices() = default;

    // The main frame, constructed and not yet created; null for none.
    // WinMain records it, gives it the main window and creates it.
    virtual std::unique_ptr<MainFrame> NewMainFrame();
    // The application start-up (the buffer pool, the skin, the player's
    // second start, the factories, the storage engine...): the program's
    // runs InitConfigProperty below.
    virtual void InitConfigProperty();
    // The stream layer's singletons, in the order they are made.
    virtual void CreateServiceSingletons();
    // The services' threads and the program's device record: the
    // program's runs StartServices below.
    virtual void StartServices();
};

// The set WinMain runs: the one given last, else the program's own.
ProgramServices &GetProgramServices();
// Null returns to the program's own.
void SetProgramServices(ProgramServices *services);

// The program's services, started and stopped through the main frame.
ServiceLifecycle &ProgramLifecycle();

// The application start-up on the program's services, wired to the main
// frame (GetMainFrame): its stream factories, its device-tree host and its
// stream observer. Without a main frame the host is reported missing and
// the stream layer gets no factories. The program folder is the current
// directory; the skin pictures are the data files "skin/<name>". 0.
int InitConfigProperty();
// The services' threads, the program's device record, and the main frame
// hearing the stream hub. KIVO_DISK_ROOT, when set, is the disk
// discovery's fake tree (CDiskManager::SetRoot). 0.
int StartServices();
