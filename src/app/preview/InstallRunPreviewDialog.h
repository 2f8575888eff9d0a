#pragma once
// Installs "Preview..." (RunPreviewDialog) in the dialog hooks of the main window. Its
// dry runs go through the program's main thread and user interface.

namespace qb {

class AppHost;
class MainThread;

void InstallRunPreviewDialog(MainThread& mainThread, AppHost& host);

}  // namespace qb
