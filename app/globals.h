#pragma once
// Process-wide globals: singleton pointers, folders, identity and the shared locks.
#include <QDateTime>
#include <QDir>
#include <QString>
#include <mutex>

#include "app/fair_mutex.h"

typedef void CURL;

class QxMeat;
class QxWitchDoctor;
class QxPolaris;
class Eye;
class QxHead;
class Templ;
class Capture;
class QxPlc;
class QxVision;

extern QxMeat *the_meat;
extern QxWitchDoctor *the_wd;
extern QxPolaris *the_polaris;
extern Eye *the_eye;
extern QxHead *the_head;
extern Templ *the_templ;
extern Capture *the_capture;
extern QxPlc *the_plc;
extern QxVision *the_vision;

// The one libcurl handle; every use is under curl_mutex, taken in the order asked (four site
// loops poll through it back to back).
extern CURL *the_curl;
extern FairMutex curl_mutex;
extern std::mutex calc_mutex;

extern QDir dirInst;
extern QDir dirBin;
extern QDir dirLib;
extern QDir dirXip;
extern QDir dirRes;
extern QDir dirData;
extern QDir dirTemp;

extern QString host_name;
extern QDateTime start_time;
