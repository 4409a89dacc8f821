/*
 * Picks the software renderer when the environment names no renderer and a trial OpenGL context
 * cannot be created and made current.
 */
#include "app/scene_backend.h"

#include <QDebug>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGui/qtguiglobal.h>

#if QT_CONFIG(opengl)
#include <QOffscreenSurface>
#include <QOpenGLContext>
#endif

namespace {
bool backend_chosen_by_environment()
{
    // A variable that is set but empty counts as not set.
    for (const char *name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI", "QSG_RHI_BACKEND"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}

// A context that is created but cannot be made current is as useless to Qt Quick as none.
bool opengl_usable()
{
#if QT_CONFIG(opengl)
    QOpenGLContext context;
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    // The surface takes the format the context really got, since the two must be compatible for
    // makeCurrent.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return false;
    // Released while both still exist: the surface, declared last, is destroyed first.
    context.doneCurrent();
    return true;
#else
    return false;
#endif
}
}

void choose_scene_backend()
{
    // The environment is asked first, so a renderer chosen there skips the trial context.
    if (backend_chosen_by_environment() || opengl_usable())
        return;
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    qWarning() << "No OpenGL context can be created: the screen is drawn by the software renderer.";
}
