#pragma once

#include "VeskShellCore/platform/PrivacyConsentAuthority.h"
#include "VeskShellCore/platform/PrivacyPlatform.h"

#include <QProcessEnvironment>

#include <memory>

namespace vesk {

// The privacy platform's probes on this desktop: AT-SPI for Accessibility and the session's X
// display, both under the ledger's consent. Apart from PrivacyPlatform so that a program can
// read the privacy state without mapping the accessibility and X libraries until it probes.
PrivacyPlatform::Probes systemPrivacyProbes(std::shared_ptr<const PrivacyConsentAuthority> authority,
                                            const QProcessEnvironment& environment
                                            = QProcessEnvironment::systemEnvironment());

} // namespace vesk
