/*
 * Answers the camera driver's SDK calls from one process-wide state and plays the camera with a
 * thread that renders frames and hands them to the registered callback. A session runs init_lib,
 * open_device, register_capture_callback, then send_command, which starts the thread; closing the
 * device or the library joins it. Each SDK call takes the state's mutex, enters itself in the
 * journal and answers an injected failure before making its own checks. The thread renders and
 * calls back without that mutex.
 */
#include "platform/sim_camera.h"

#include "platform/sim_camera_head.h"
#include "platform/sim_camera_scene.h"

#include <QDebug>
#include <QFile>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace sim_camera {

namespace {
// Statuses the simulated SDK answers with.
constexpr int32_t kOk = 0;
constexpr int32_t kNotInitialised = -2;
constexpr int32_t kNotFound = -3;
constexpr int32_t kInvalidParameter = -5;
constexpr int32_t kInvalidHandle = -6;
constexpr int32_t kOutOfRange = -8;
constexpr int32_t kBadFrameStatus = -1;

struct State
{
    std::mutex m;
    std::condition_variable wake;
    bool libOpen = false;
    bool deviceOpen = false;
    uint32_t listed = 0;   // cameras the last device list reported
    int inits = 0;
    Scene scene = default_scene();
    FailMap fails;
    QByteArray sceneOverride;
    Roi roi{0, 0, 1280, 1024};
    FrameCallback callback = nullptr;
    std::vector<Call> journal;
    std::thread frames;
    bool stopFrames = false;
    bool paused = false;
    bool inFlight = false;              // a frame taken before a pause is still being delivered
    std::condition_variable between;    // told when it has been
    std::atomic<uint64_t> delivered{0};
    Point shown{0, 0};   // the head position of the last delivered frame
    std::atomic<bool> running{false};

    // At exit the frame thread may have been moved out on another thread: look under the lock.
    ~State()
    {
        std::unique_lock<std::mutex> lock(m);
        stopFrames = true;
        wake.notify_all();
        std::thread t = std::move(frames);
        lock.unlock();
        if (t.joinable())
            t.join();
    }
};

State &st()
{
    static State s;
    return s;
}

int device_tag;   // its address is the one camera's handle

CameraHandle device_handle()
{
    return &device_tag;
}

// Sources are tried in order: the override, the file named by KR71_CAMERA_SCENE, the default
// scene. An unreadable file only costs a warning, so the caller gets a scene either way.
Scene load_scene(const QByteArray &override)
{
    QByteArray json = override;
    QString source = QStringLiteral("the test's scene");
    if (json.isEmpty()) {
        const QString path = qEnvironmentVariable("KR71_CAMERA_SCENE");
        if (path.isEmpty())
            return default_scene();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "simulated camera: cannot read the scene" << path << ":" << f.errorString();
            return default_scene();
        }
        json = f.readAll();
        source = path;
    }
    QString error;
    Scene s = parse_scene(json, &error);
    if (!error.isEmpty())
        qWarning().noquote() << "simulated camera: scene" << source << ":" << error;
    return s;
}

// The injected status of a call, 0 when none. Caller holds the mutex.
int32_t injected(State &s, int ordinal, uint32_t feature = 0)
{
    // The entry for this very feature wins over the one for the whole ordinal. With "405": -1 and
    // "405:0x100003EE": 0, set_int fails for the other features but not for the width.
    auto it = s.fails.find(fail_key(ordinal, feature));
    if (it == s.fails.end())
        it = s.fails.find(uint64_t(ordinal));
    return it == s.fails.end() ? kOk : it->second;
}

// Journal the call and answer an injected failure. Caller holds the mutex.
bool refuse(State &s, int ordinal, uint32_t feature, int64_t value, int32_t *status)
{
    s.journal.push_back({ordinal, feature, value});
    *status = injected(s, ordinal, feature);
    return *status != kOk;
}

// The same for a call on the open camera, which also refuses a wrong handle.
bool device_refuses(State &s, int ordinal, uint32_t feature, int64_t value, CameraHandle handle, int32_t *status)
{
    // The injected status comes before the handle check, so it is returned even when the camera is
    // closed.
    if (refuse(s, ordinal, feature, value, status))
        return true;
    if (s.deviceOpen && handle == device_handle())
        return false;
    *status = kInvalidHandle;
    return true;
}

// Works on its own copy of the scene, so a later init_lib does not change a running thread's
// picture; the region and the callback are read afresh for each frame.
void frame_loop(Scene scene, QByteArray plcPath)
{
    State &s = st();
    HeadSource head(plcPath, scene.head);
    const auto period = std::chrono::microseconds(int64_t(1e6 / scene.fps));
    std::vector<uint8_t> buffer;
    uint32_t seed = 1;
    auto next = std::chrono::steady_clock::now() + period;
    for (;;) {
        Roi roi;
        FrameCallback cb;
        {
            std::unique_lock<std::mutex> lock(s.m);
            s.wake.wait_until(lock, next, [&] { return s.stopFrames; });
            if (s.stopFrames)
                return;
            // Frames follow a fixed schedule, but a late thread starts a new one instead of
            // sending a burst. At 10 fps, waking at 1250 ms for a frame due at 1000 moves next to
            // 1100, already past, so it becomes 1350.
            next += period;
            if (std::chrono::steady_clock::now() > next)
                next = std::chrono::steady_clock::now() + period;
            // Tested after next has moved on, so a pause leaves no backlog of due frames.
            if (s.paused)
                continue;
            roi = s.roi;
            cb = s.callback;
            // Set under the same lock as the test of paused: pause_frames either stops this frame
            // or sees it and waits.
            s.inFlight = true;
        }
        if (scene.frames == FrameKind::OddWidth && roi.width % 2 == 0 && roi.width > 1)
            roi.width -= 1;
        // The buffer is reused for the next frame, so image is valid only during the callback.
        buffer.resize(size_t(roi.width * roi.height));
        const Point at = head.position();
        render(scene, roi, at, seed++, buffer.data());
        GX_FRAME_CALLBACK_PARAM frame;
        frame.status = scene.frames == FrameKind::BadStatus ? kBadFrameStatus : kOk;
        frame.image = buffer.data();
        frame.width = int32_t(roi.width);
        frame.height = int32_t(roi.height);
        frame.size = int32_t(roi.width * roi.height);
        if (scene.frames == FrameKind::BadSize)
            frame.size -= 1;
        if (scene.frames == FrameKind::Oversize) {
            // Claims more than any frame may hold; the bytes behind it are only this frame's.
            frame.width = 2048;
            frame.height = 2049;
            frame.size = 2048 * 2049;
        }
        // Called without the mutex, so the callback can make SDK calls such as get_int. It must
        // not close the camera, because this thread would then have to join itself.
        cb(&frame);
        {
            std::lock_guard<std::mutex> lock(s.m);
            s.shown = at;
            s.delivered.fetch_add(1);
            s.inFlight = false;
        }
        s.between.notify_all();
    }
}

// Stops and joins the frame thread. Caller holds lock; it is released while joining.
void stop_frames(std::unique_lock<std::mutex> &lock)
{
    State &s = st();
    if (!s.frames.joinable())
        return;
    s.stopFrames = true;
    s.wake.notify_all();
    // Moving the thread out leaves frames empty, so a second caller returns above instead of
    // joining twice.
    std::thread t = std::move(s.frames);
    // The thread needs the mutex to see the flag or to record the frame it is delivering, so
    // joining with the lock held would never end.
    lock.unlock();
    t.join();
    lock.lock();
    s.running = false;
}

int32_t init_lib()
{
    State &s = st();
    std::lock_guard<std::mutex> lock(s.m);
    s.scene = load_scene(s.sceneOverride);
    // Counted before the call can be refused, so a failed initialisation uses up its entry: with
    // "fail": [{"100": -1}, {}] the first call returns -1 and the later ones succeed. With two
    // entries, n = 0, 1, 2 picks entries 0, 1, 1.
    const int n = s.inits++;
    s.fails = s.scene.fails.empty() ? FailMap{} : s.scene.fails[size_t(std::min<int>(n, int(s.scene.fails.size()) - 1))];
    int32_t status;
    if (refuse(s, 100, 0, 0, &status))
        return status;
    s.libOpen = true;
    s.delivered = 0;
    return kOk;
}

// Shared by close_device, close_lib and reset, and works with nothing open too. The lock is
// released during the join, so state read before the call may have changed after it.
int32_t close_device_locked(std::unique_lock<std::mutex> &lock)
{
    State &s = st();
    stop_frames(lock);
    s.deviceOpen = false;
    s.callback = nullptr;
    return kOk;
}

int32_t close_lib()
{
    State &s = st();
    std::unique_lock<std::mutex> lock(s.m);
    int32_t status;
    if (refuse(s, 101, 0, 0, &status))
        return status;
    if (!s.libOpen)
        return kNotInitialised;
    close_device_locked(lock);
    s.libOpen = false;
    return kOk;
}

int32_t update_device_list(uint32_t *count, uint32_t timeout)
{
    State &s = st();
    std::lock_guard<std::mutex> lock(s.m);
    int32_t status;
    if (refuse(s, 200, 0, timeout, &status)) {
        // get_all_device_base_info sizes its answer by listed, so a failed listing must not leave
        // an old count behind.
        s.listed = 0;
        return status;
    }
    if (!s.libOpen)
        return kNotInitialised;
    *count = s.listed = s.scene.cameras;
    return kOk;
}

int32_t get_all_device_base_info(void *buffer, uint32_t *size)
{
    State &s = st();
    std::lock_guard<std::mutex> lock(s.m);
    int32_t status;
    if (refuse(s, 201, 0, size ? *size : -1, &status))
        return status;
    if (!s.libOpen)
        return kNotInitialised;
    // Based on the last listing, not on the scene: two cameras listed need 1344 bytes. Buffer and
    // size must be non-null even when none is listed.
    const uint64_t need = uint64_t(s.listed) * kCameraInfoBytes;
    if (!buffer || !size || *size < need)
        return kInvalidParameter;
    std::memset(buffer, 0, size_t(need));
    return kOk;
}

int32_t open_device(const CameraOpenParam *param, CameraHandle *handle)
{
    State &s = st();
    std::lock_guard<std::mutex> lock(s.m);
    int32_t status;
    // The journalled value holds mode in its upper 32 bits and access in the lower: mode 2 with
    // access 3 gives 0x200000003. The unsigned cast keeps a negative access from overwriting the
    // mode.
    if (refuse(s, 301, 0, param ? (int64_t(param->mode) << 32 | uint32_t(param->access)) : -1, &status))
        return status;
    if (!s.libOpen)
        return kNotInitialised;
    if (!param || !handle || !param->content || std::strcmp(param->content, "1") != 0 || s.scene.cameras < 1)
        return kNotFound;
    if (s.deviceOpen)
        return kInvalidHandle;   // one camera, opened once
    s.deviceOpen = true;
    // Each opening starts with the whole sensor; a region set in an earlier session is not kept.
    s.roi = {0, 0, s.scene.maxWidth, s.scene.maxHeight};
    *handle = device_handle();
    return kOk;
}

int32_t close_device(CameraHandle handle)
{
    State &s = st();
    std::unique_lock<std::mutex> lock(s.m);
    int32_t status;
    if (device_refuses(s, 302, 0, 0, handle, &status))
        return status;
    return close_device_locked(lock);
}

// Caller holds the mutex.
bool feature_value(State &s, uint32_t feature, int64_t *value)
{
    namespace f = camera_feature;
    switch (feature) {
    case f::kReady: *value = s.scene.ready; return true;
    case f::kMaxWidth: *value = s.scene.maxWidth; return true;
    case f::kMaxHeight: *value = s.scene.maxHeight; return true;
    case f::kOffsetX: *value = s.roi.offsetX; return true;
    case f::kOffsetY: *value = s.roi.offsetY; return true;
    case f::kWidth: *value = s.roi.width; return true;
    case f::kHeight: *value = s.roi.height; return true;
    default: return false;
    }
}

int32_t get_int(CameraHandle handle, uint32_t feature, int64_t *value)
{
    State &s = st();
    std::lock_guard<std::mutex> lock(s.m);
    int32_t status;
    if (device_refuses(s, 404, feature, 0, handle, &status))
        return status;
    return value && feature_value(s, feature, value) ? kOk : kNotFound;
}

int32_t set_int(CameraHandle handle, uint32_t feature, int64_t value)
{
    namespace f = camera_feature;
    State &s = st();
    std::lock_guard<std::mutex> lock(s.m);
    int32_t status;
    if (device_refuses(s, 405, feature, value, handle, &status))
        return status;
    Roi r = s.roi;
    switch (feature) {
    case f::kOffsetX: r.offsetX = value; break;
    case f::kOffsetY: r.offsetY = value; break;
    case f::kWidth: r.width = value; break;
    case f::kHeight: r.height = value; break;
    default: return kNotFound;
    }
    // Each call changes one field, yet the whole region must fit afterwards, so the order of calls
    // matters. On a 1280 wide sensor at full width, x offset 100 is refused (1380 > 1280); setting
    // width 1000 first makes the sum 1100, which fits.
    if (r.width < 1 || r.height < 1 || r.offsetX < 0 || r.offsetY < 0 || r.width > s.scene.maxWidth
        || r.height > s.scene.maxHeight || r.offsetX + r.width > s.scene.maxWidth
        || r.offsetY + r.height > s.scene.maxHeight)
        return kOutOfRange;
    // A refused value never gets here, so the old region stays in force; the frame thread uses a
    // new one from the next frame it takes.
    s.roi = r;
    return kOk;
}

int32_t get_enum(CameraHandle handle, uint32_t feature, int64_t *value)
{
    State &s = st();
    std::lock_guard<std::mutex> lock(s.m);
    int32_t status;
    if (device_refuses(s, 411, feature, 0, handle, &status))
        return status;
    if (feature != camera_feature::kUnused1 && feature != camera_feature::kUnused2)
        return kNotFound;
    *value = 0;
    return kOk;
}

int32_t send_command(CameraHandle handle, uint32_t command)
{
    State &s = st();
    std::lock_guard<std::mutex> lock(s.m);
    int32_t status;
    if (device_refuses(s, 421, command, 0, handle, &status))
        return status;
    // The frame thread calls the callback without a null test, so one must be registered before
    // the start.
    if (command != camera_feature::kStartAcquisition || !s.callback)
        return kNotFound;
    if (!s.frames.joinable()) {
        s.stopFrames = false;
        s.running = true;
        // KR71_CAMERA_PLC is read here, at the start of acquisition, not when the library is
        // initialised.
        s.frames = std::thread(frame_loop, s.scene, qgetenv("KR71_CAMERA_PLC"));
    }
    return kOk;
}

int32_t register_capture_callback(CameraHandle handle, void *, FrameCallback cb)
{
    State &s = st();
    std::lock_guard<std::mutex> lock(s.m);
    int32_t status;
    if (device_refuses(s, 500, 0, 0, handle, &status))
        return status;
    if (!cb)
        return kInvalidParameter;
    // A callback replaced while frames run takes over at the next frame. Closing the camera clears
    // it, so it must be registered again after reopening.
    s.callback = cb;
    return kOk;
}
}

const CameraSdk &table()
{
    static const CameraSdk t{init_lib,  close_lib, update_device_list, get_all_device_base_info,
                             open_device, close_device, get_int, set_int, get_enum, send_command,
                             register_capture_callback};
    return t;
}

void set_scene(const QByteArray &json)
{
    std::lock_guard<std::mutex> lock(st().m);
    st().sceneOverride = json;
}

void reset()
{
    State &s = st();
    std::unique_lock<std::mutex> lock(s.m);
    // Works on the state directly, so an injected failure of the close calls cannot stop it and
    // nothing is journalled.
    close_device_locked(lock);
    s.libOpen = false;
    s.inits = 0;
    s.journal.clear();
    s.sceneOverride.clear();
    s.paused = false;
    s.delivered = 0;
}

std::vector<Call> journal()
{
    std::lock_guard<std::mutex> lock(st().m);
    return st().journal;
}

void clear_journal()
{
    std::lock_guard<std::mutex> lock(st().m);
    st().journal.clear();
}

void pause_frames(bool paused)
{
    State &s = st();
    std::unique_lock<std::mutex> lock(s.m);
    // Set before the wait, so no new frame can start once a pause has returned. The wait lasts
    // until the current callback is done; made from inside that callback, this call would never
    // return.
    s.paused = paused;
    // A frame taken just before would land after a frame the caller injects next.
    s.between.wait(lock, [&s] { return !s.inFlight; });
}

bool inject(GX_FRAME_CALLBACK_PARAM *record)
{
    FrameCallback cb;
    {
        std::lock_guard<std::mutex> lock(st().m);
        cb = st().callback;
    }
    if (!cb)
        return false;
    // Called unlocked like the thread's own frames, but neither counted in delivered nor recorded
    // in shown.
    cb(record);
    return true;
}

uint64_t frames_delivered()
{
    return st().delivered.load();
}

void last_frame_head(int *x, int *y)
{
    State &s = st();
    std::lock_guard<std::mutex> lock(s.m);
    *x = s.shown.x;
    *y = s.shown.y;
}

bool delivering()
{
    return st().running.load();
}

}

const CameraSdk &camera_sdk()
{
    return sim_camera::table();
}
