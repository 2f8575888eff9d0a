#pragma once
// The "Send Test Email" buttons: the test message goes out on a worker thread, so a slow
// or unreachable server never freezes the window; the outcome comes back as a message
// box over `owner`. The button stays disabled until then.

#include <string>

class QPushButton;
class QWidget;

namespace qb {

struct TEmailSettings;

void SendTestEmailInBackground(QWidget* owner, QPushButton* button, const TEmailSettings& settings,
                               const std::string& to);

}  // namespace qb
