// The options and examples of every command, beside the command table. A command that
// gains an option gains its row here, or the option is refused as unknown.

#include "cli/CommandHelp.h"

namespace qb::cli {

namespace {

// One row shared by every command below that can change or show a protected task. It takes no
// operand, so the word after it stays an ordinary argument.
const OptionHelp kPasswordStdin = {
    "--password-stdin", nullptr,
    "read the password of a protected task from the first line of standard input"};

}  // namespace

// Built once on the first call and kept for the program's life, so the returned reference and the
// pointers taken into it stay valid.
const std::vector<OptionHelp>& ProgramOptions() {
    // --print-man-page and --print-completion have no text, so PrintOptionLines hides them. As
    // rows they still carry names and operands (PROGRAM, SHELL) that MatchOption accepts.
    static const std::vector<OptionHelp> options = {
        {"--config-dir", "DIR",
         "keep settings, logs and state below DIR (the same as QUILLBARROW_HOME=DIR)"},
        {"--help", nullptr, "show this help and exit (also -h)"},
        {"--version", nullptr, "show the version and exit"},
        {"--print-man-page", "PROGRAM", nullptr},
        {"--print-completion", "SHELL", nullptr},
    };
    // Each call returns the same vector.
    return options;
}

// FindCommandHelp finds a command's row by its name, so the name must equal the one in the command
// table. A row with no options makes UnknownOption refuse any word that looks like an option,
// while a command with no row is not checked at all. Examples are printed after "quillbarrow-cli
// ".
const std::vector<CommandHelp>& CommandHelpTable() {
    // Several rows may share a name, as the four --dest rows of add do. MatchOption returns the
    // first of them, and since all four take an operand they accept the same arguments, while the
    // help prints each with its own operand and text. For options written with several operands
    // (--source DIR..., --select NAME|ID...), the check skips only the next word; later words are
    // still looked at.
    static const std::vector<CommandHelp> table = {
        {"help", {}, {"help run", "help"}},
        {"options",
         {{"--set", "'Key\\Value=data'", "change one option and save (may be given again)"},
          {"--secret", "'Key\\Value'",
           "set a password option from one line of standard input, never echoed (may be given "
           "again; one line each, in order)"}},
         {"options", "options --set 'Startup and Shutdown\\StartupShowSplash=0'",
          "options --secret 'Tasks Defaults\\EmailSmtpServerAuthPassword'"}},
        {"export", {}, {"export ~/quillbarrow-settings.reg"}},
        {"import", {}, {"import ~/quillbarrow-settings.reg"}},
        {"definitions",
         {},
         {"definitions compressors list", "definitions compressors show ZIP",
          "definitions encryptors restore-defaults"}},
        {"autostart", {}, {"autostart on", "autostart status"}},
        {"test-email",
         {{"--to", "ADDRESS", "send to ADDRESS instead of the stored recipient"}},
         {"test-email --to me@example.org"}},
        {"alert-style", {}, {"alert-style balloons email", "alert-style sound:Ambient"}},
        {"import-tasks",
         {{"--list", nullptr, "only list the tasks of the file"},
          {"--select", "NAME|ID...", "import only these tasks (the rest of the line)"}},
         {"import-tasks old-machine.reg --list",
          "import-tasks old-machine.reg --select Documents Photos"}},
        {"list",
         {{"--group", "GROUP", "only the tasks of GROUP (\"\" for the tasks of no group)"},
          {"--json", nullptr, "one JSON document with typed values, for scripts"},
          {"--names", nullptr, nullptr}},
         {"list", "list --group Daily --json"}},
        {"show",
         {{"--json", nullptr, "one JSON document with typed values, for scripts"},
          {"--show-secrets", nullptr, "print passwords instead of masking them"},
          kPasswordStdin},
         {"show Documents", "show Documents --json"}},
        {"add",
         {{"--name", "NAME", "the task's name (required; no other task may have it)"},
          {"--source", "DIR...", "the source folders, up to the next option (required)"},
          {"--dest", "DIR", "the destination folder (required)"},
          {"--dest", "ftp://[USER@]HOST[:PORT]/FOLDER",
           "a folder on an FTP server instead; a password in the address is refused (give it "
           "with --secret DestFTP_Password)"},
          {"--dest", "sftp://USER@HOST[:PORT]/PATH",
           "a folder on an SSH server instead; a password in the address is refused (give it "
           "with --secret DestSFTP_Password)"},
          {"--dest", "s3://BUCKET/PREFIX",
           "a bucket and key prefix of S3-compatible storage instead (see --endpoint; the keys "
           "with --secret DestS3_AccessKey and --secret DestS3_SecretKey)"},
          {"--action", "backup|sync|move", "what the task does (default: backup)"},
          {"--group", "GROUP", "the existing group the task belongs to"},
          {"--set", "'Name=Value'", "set a stored value as `set` does (may be given again)"},
          {"--secret", "NAME",
           "set the password value NAME from one line of standard input (may be given again)"},
          // S3-compatible object storage
          {"--endpoint", "URL",
           "the S3 endpoint of an s3:// destination (https://; http:// only on a loopback "
           "address; default: AWS S3 of the region)"},
          {"--region", "REGION", "the region of an s3:// destination (default: us-east-1)"},
          {"--path-style", nullptr,
           "address an s3:// destination's bucket in the path instead of the host name"}},
         {"add --name Documents --source ~/Documents --dest /media/backup/Documents",
          "add --name Photos --source ~/Pictures --dest /srv/backup --set CompressUse=1",
          "add --name Home --source ~ --dest sftp://me@nas:22/backup --secret DestSFTP_Password",
          "add --name Offsite --source ~/Documents --dest s3://my-backups/laptop --endpoint "
          "https://s3.example.com --secret DestS3_AccessKey --secret DestS3_SecretKey"}},
        {"set",
         {kPasswordStdin,
          {"--secret", "NAME",
           "set the password value NAME from one line of standard input, never echoed on a "
           "terminal (may be given again; one line each, in order)"},
          {"--accept-host-key", "FINGERPRINT",
           "trust the SSH server's host key when its SHA-256 fingerprint is FINGERPRINT (as the "
           "refused run printed it); writes it to known_hosts"}},
         {"set Documents Bandwidth\\Use=1 Bandwidth\\Limit=512", "set Documents CompressUse=yes",
          "set Documents --secret DestFTP_Password", "set Home --accept-host-key SHA256:Lp8..."}},
        {"duplicate", {}, {"duplicate Documents"}},
        {"delete", {kPasswordStdin}, {"delete Documents"}},
        {"groups", {}, {"groups add Daily", "groups rename Daily Nightly"}},
        {"schedule",
         {kPasswordStdin},
         {"schedule Documents add daily At=02:00", "schedule Documents list",
          "schedule Documents disable 1"}},
        {"filters",
         {kPasswordStdin},
         {"filters Documents add exclude '*.tmp'", "filters Documents test", "filters presets"}},
        {"sources",
         {kPasswordStdin, {"--no-subfolders", nullptr, "add the folder without its subfolders"}},
         {"sources Documents add ~/Notes", "sources Documents remove 2"}},
        {"run",
         {{"-v", nullptr, "print every log line of the run"},
          {"-q", nullptr, "print only the errors"},
          {"--json", nullptr,
           "print one JSON object per event per line and a summary object, for scripts"},
          {"--dry-run", nullptr,
           "print every decision the run would take and change nothing anywhere"},
          {"--silent", nullptr,
           "use the silent alert settings of the task (as the /SILENT switch does)"},
          {"--accept-new-destination", nullptr,
           "write to a destination that now lies on another volume than at the last good run"}},
         {"run Documents", "run Documents --silent", "run Documents --dry-run"}},
        {"versions",
         {{"--json", nullptr, "one JSON document, for scripts"}},
         {"versions Documents report.odt"}},
        {"restore",
         {{"--as-of", "\"YYYY-MM-DD HH:MM\"", "the files as they were at that moment"},
          {"--to", "FOLDER", "restore into FOLDER (the default is a new folder)"},
          {"--in-place", nullptr, "restore over the files at their original place"},
          {"--dry-run", nullptr, "only list what would be restored"},
          {"--overwrite", "never|older|always", "which existing files to replace"},
          {"--json", nullptr, "one JSON document, for scripts"}},
         {"restore Documents --to /tmp/restored",
          "restore Documents report.odt --as-of \"2026-12-01 18:00\" --in-place"}},
        {"log",
         {{"--run", "N", "the lines of run N of the run history (see `history`)"},
          {"--last", nullptr, "the lines of the task's last recorded run"}},
         {"log Documents", "log Documents --last"}},
        {"history",
         {{"--limit", "N", "at most N runs"},
          {"--json", nullptr, "one JSON document with typed values, for scripts"}},
         {"history", "history Documents --limit 5"}},
        {"status",
         {{"--json", nullptr, "one JSON document with typed values, for scripts"}},
         {"status", "status --json"}},
        {"daemon",
         {{"--install-service", nullptr, "write and enable a systemd user service"},
          {"--uninstall-service", nullptr, "stop, disable and remove that service"}},
         {"daemon", "daemon --install-service"}},
        {"send", {}, {"send /RUNTASK=Documents", "send /SUSPEND=ON", "send /EXIT"}},
        {"os-schedule",
         {},
         {"os-schedule Documents add \"daily 02:00\"", "os-schedule Documents show",
          "os-schedule Documents remove"}},
        {"shortcut",
         {{"--location", "desktop|menu|autostart|DIR", "where to write the launcher"},
          {"--name", "NAME", "the launcher's name (default: the task's name)"},
          {"--exit-when-idle", nullptr, "the started program ends when the task is done"}},
         {"shortcut Documents --location menu"}},
    };
    // Static like ProgramOptions, so the pointers FindCommandHelp returns into it stay valid for
    // the program's life.
    return table;
}

}  // namespace qb::cli
