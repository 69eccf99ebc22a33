#include "app/TFMain.h"
#include "app/TerminationSignals.h"
#include "data/ProgramValues.h"
#include "forms/MessageDialogs.h"
#include "forms/NoticeDisplay.h"
#include "forms/QtTranslations.h"
#include "forms/UserActions.h"
#include "shop/ProgramUpdate.h"
#include "shop/WaitControl.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[]) {
    // Asked for its version, it answers without a window, so that the installers are named after
    // the program they hold, also on a machine with no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", ProgramVersionText().toLatin1().constData());
        return 0;
    }
    TerminationSignals::blockInAllThreads();
    QApplication app(argc, argv);
    InstallQtTranslations(app);
    MessageDialogSink messages;
    setNoticeSink(&messages);

    int result = 0;
    QString pendingInstaller;
    {
        ShopSession session(TFMain::ProgramPlaces());
        TFMain window(session);
        TerminationSignals termination;
        // A dialog or notice that is open ends as if cancelled, so that the flow awaiting it
        // ends; the window closes as on any close, storing its settings; then the program's
        // event loop ends.
        QObject::connect(&termination, &TerminationSignals::terminationRequested, &window,
                         [&window] {
                             CloseWaits();
                             RejectOpenDialogs(&window);
                             window.close();
                             QCoreApplication::exit(0);
                         });

        window.show();
        result = QApplication::exec();
        // What the window and the session still run ends before they go.
        constexpr int kRunningEndMs = 1500;
        EndRunningTasks(kRunningEndMs);
        pendingInstaller = session.update().pendingInstaller();
    }

    ProgramUpdate::StartPending(pendingInstaller, QCoreApplication::applicationDirPath(),
                                ShownNotices());
    // A connection's goodbye given up at the closing may still run in the database client; the
    // settings are written by now, so the program ends without the clean-up at exit rather than
    // run it under that goodbye.
    constexpr int kLeftBehindMs = 1000;
    if (!LeftBehindCallsEnd(kLeftBehindMs)) {
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
