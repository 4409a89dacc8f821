/*
 * Defines the objects, folders and locks shared across the process. The three configuration
 * objects are built during static initialisation; the other pointers start null and have to be set
 * before use.
 */
#include "app/globals.h"
#include "app/qxmeat.h"
#include "app/qxpolaris.h"
#include "app/qxwitchdoctor.h"

// The configuration singletons exist before main runs and are never deleted.
QxMeat *the_meat = new QxMeat();
QxWitchDoctor *the_wd = new QxWitchDoctor();
QxPolaris *the_polaris = new QxPolaris();
Eye *the_eye = nullptr;
QxHead *the_head = nullptr;
Templ *the_templ = nullptr;
Capture *the_capture = nullptr;
QxPlc *the_plc = nullptr;
QxVision *the_vision = nullptr;

CURL *the_curl = nullptr;
FairMutex curl_mutex;
std::mutex calc_mutex;

// A default-constructed QDir means the working folder, not an unset path.
QDir dirInst;
QDir dirBin;
QDir dirLib;
QDir dirXip;
QDir dirRes;
QDir dirData;
QDir dirTemp;

QString host_name;
QDateTime start_time;
