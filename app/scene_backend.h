#pragma once
// The renderer of the operator screen. Qt Quick draws with OpenGL by default and aborts the
// process when it cannot create a context (headless sessions, some virtual machines and
// remote desktops); there the screen is drawn by the software renderer instead.

// Call after the application object exists and before the QML engine is created. A renderer
// chosen through the environment (QT_QUICK_BACKEND, QMLSCENE_DEVICE, QSG_RHI,
// QSG_RHI_BACKEND) is left as it is.
void choose_scene_backend();
