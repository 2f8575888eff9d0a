#pragma once
// The test e-mail of the settings dialogs, the initial wizard and `quillbarrow-cli
// test-email`: a fixed text sent with the e-mail settings being edited, so the user
// learns whether alert mails will arrive before a run needs them.

#include <string>

namespace qb {

struct TEmailSettings;
struct TTaskDefaults;

// The text of the test message.
std::string TestEmailBody();

// The application's stored e-mail options as a task's e-mail settings.
TEmailSettings EmailSettingsOf(const TTaskDefaults& defaults);

// Sends the test message to `to` with `settings` and waits for the outcome (call it off
// the user-interface thread). True only when the server accepted the message; otherwise
// false with the reason in `error`.
bool SendTestEmailNow(const TEmailSettings& settings, const std::string& to, std::string* error);

// The texts that tell the outcome.
std::string TestEmailSentText();    // "It seems that email was successfully sent. ..."
std::string TestEmailFailedText();  // "Email can't be sent!"

}  // namespace qb
