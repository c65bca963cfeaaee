// What WinMain runs of the rest of the program between creating the main
// window and entering the message loop: the main frame, then the start of
// the services. The program's own set is filled in by the main-window and
// start-up work; a test hands WinMain its own.
#pragma once

class MainFrame;

class ProgramServices {
public:
    virtual ~ProgramServices() = default;

    // The main frame, constructed and not yet created; null for none.
    // WinMain records it, gives it the main window and creates it.
    virtual MainFrame *NewMainFrame();
    // The application start-up (the buffer pool, the skin, the player's
    // second start, the factories, the storage engine...).
    virtual void InitConfigProperty();
    // The stream layer's singletons, in the order they are made.
    virtual void CreateServiceSingletons();
    // The services' threads and the program's device record.
    virtual void StartServices();
};

// The set WinMain runs: the one given last, else the program's own.
ProgramServices &GetProgramServices();
// Null returns to the program's own.
void SetProgramServices(ProgramServices *services);
