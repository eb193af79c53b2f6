/*
 * Gives call states their log names and derives a line's current state from the hook, record and
 * ring fields of its channel table entry.
 */
#include "engine/line_call.h"

#include <algorithm>

namespace ls {

const char *callStateName(CallState state)
{
    switch (state) {
    case CallState::Disconnected:
        return "disconnected";
    case CallState::Idle:
        return "idle";
    case CallState::Ringing:
        return "ringing";
    case CallState::OffHook:
        return "off-hook";
    case CallState::Recording:
        return "recording";
    }
    // Reached only for a value outside the enum's five states.
    return "?";
}

bool LineCall::startModeIs(std::initializer_list<StartMode> modes) const
{
    return std::find(modes.begin(), modes.end(), startMode()) != modes.end();
}

CallState LineCall::state() const
{
    // Recording is tested first, so it takes precedence over every hook state.
    if (recording())
        return CallState::Recording;
    switch (hook()) {
    case LineHook::OffHook:
        return CallState::OffHook;
    case LineHook::Disconnected:
        return CallState::Disconnected;
    case LineHook::OnHook:
        break;
    }
    // On-hook: Ringing needs both the Incoming flag and at least one ring; anything else on-hook
    // is Idle.
    return fields_->Incoming && fields_->Rings > 0 ? CallState::Ringing : CallState::Idle;
}

} // namespace ls
