#pragma once

// The program's eight windows, created once in start-up order and reachable from everywhere
// through their instance names: Windows::FtpServerForm, Windows::PortConfigForm, ...

class TFtpServerForm;
class TAboutBox;
class TMailWizSenderForm;
class TAccessRightsForm;
class THelpForm;
class TIPConfigForm;
class TPortConfigForm;
class TBrowserForm;
class WindowStateSaver;

struct Windows {
    static inline TFtpServerForm* FtpServerForm = nullptr;
    static inline TAboutBox* AboutBox = nullptr;
    static inline TMailWizSenderForm* MailWizSenderForm = nullptr;
    static inline TAccessRightsForm* AccessRightsForm = nullptr;
    static inline THelpForm* HelpForm = nullptr;
    static inline TIPConfigForm* IPConfigForm = nullptr;
    static inline TPortConfigForm* PortConfigForm = nullptr;
    static inline TBrowserForm* BrowserForm = nullptr;
};

// Owns the eight windows for the life of the program (or of one test). The constructor creates
// them in start-up order, the main window first, gives each its window-state saver and fills
// the instance names; the destructor writes every window's place and deletes them in reverse
// order. Only one set exists at a time.
class AppWindowSet {
public:
    AppWindowSet();
    ~AppWindowSet();
    AppWindowSet(const AppWindowSet&) = delete;
    AppWindowSet& operator=(const AppWindowSet&) = delete;

    // Writes every window's place to its settings section now (also done on destruction).
    void saveWindowPlaces();

private:
    WindowStateSaver* savers_[8] = {};
};
