#include "ui/CQuorrelApp.h"

#include <QApplication>

#include "ui/CQuorrelDlg.h"

CQuorrelApp::CQuorrelApp(HidBus& bus) : m_bus(bus)
{
}

bool CQuorrelApp::InitInstance()
{
    // No display name: the platform would append it to every window title,
    // and the titles are the device's own texts. Message boxes take the
    // application name as their caption.
    QApplication::setApplicationName(QStringLiteral("Quorrel"));
    // The program keeps no settings of its own; the name only identifies it.
    QApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));

    CQuorrelDlg dialog(m_bus);
    dialog.DoModal();
    return false;
}
