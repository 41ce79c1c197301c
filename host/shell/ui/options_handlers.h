// The window's side of the option controls: the handlers that are events
// rather than state changes (the EFM8 lock-byte bit cells and the menu item
// "&View Lock Bit setting"). The state-driven rules (ChkBoxAutoDetClick,
// ChkBoxLkMainClick, SpinEditPSChange, ...) follow the options model by
// themselves once InstallOptionControls has run, so they are not set here:
// setting them as window handlers too would run them twice.
#pragma once

namespace velcor::ui {

class TEFMProgrammer;

// Sets the handlers "RdLockB0Click".."RdLockB7Click" and
// "ViewLockBitsetting1Click" of the window.
void InstallOptionHandlers(TEFMProgrammer& window);

}  // namespace velcor::ui
