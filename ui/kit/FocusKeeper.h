#pragma once

#include <vector>

#include <QPointer>

class QWidget;

// Keeps the keyboard focus of controls that are disabled for a while (a
// panel waiting for its block from the device). Qt moves the focus of a
// control it disables to the next one in the tab chain and never gives it
// back; the keeper remembers which control had it and returns it once the
// controls are enabled again, unless the person has moved the focus since.
class FocusKeeper
{
public:
    // Disables the controls, remembering the one of them with the focus.
    void Disable(const std::vector<QWidget*>& controls);
    // After the controls are enabled again: the focus goes back to the
    // control that had it, if it can take it and the focus is still where
    // Qt put it. Does nothing when no focus was taken away.
    void GiveBack();

private:
    bool m_holding = false;
    QPointer<QWidget> m_owner;   // had the focus when the controls were disabled
    QPointer<QWidget> m_movedTo; // where Qt moved it; null when it cleared it
};
