#pragma once
// The sixteen sockets as the head publishes them: X(site, socket, X register, Y register,
// pass counter, fail counter). Socket k of site s: X at DD12020 + 10s + 2k, Y next; pass at
// DD12070 + 8s + 2k, fail next. Register tokens are only pasted, never read as numbers.
#define KR71_HEAD_SOCKETS(X) \
    X(a1, s1, 12020, 12021, 12070, 12071) \
    X(a1, s2, 12022, 12023, 12072, 12073) \
    X(a1, s3, 12024, 12025, 12074, 12075) \
    X(a1, s4, 12026, 12027, 12076, 12077) \
    X(a2, s1, 12030, 12031, 12078, 12079) \
    X(a2, s2, 12032, 12033, 12080, 12081) \
    X(a2, s3, 12034, 12035, 12082, 12083) \
    X(a2, s4, 12036, 12037, 12084, 12085) \
    X(b1, s1, 12040, 12041, 12086, 12087) \
    X(b1, s2, 12042, 12043, 12088, 12089) \
    X(b1, s3, 12044, 12045, 12090, 12091) \
    X(b1, s4, 12046, 12047, 12092, 12093) \
    X(b2, s1, 12050, 12051, 12094, 12095) \
    X(b2, s2, 12052, 12053, 12096, 12097) \
    X(b2, s3, 12054, 12055, 12098, 12099) \
    X(b2, s4, 12056, 12057, 12100, 12101)

// Properties: the X family of all sockets, then Y, pass and fail.
#define KR71_HEAD_X_PROPERTY(t, k, xr, yr, pr, fr) \
    Q_PROPERTY(double t##_##k##_x READ get_##t##_##k##_x NOTIFY t##k##xChanged)
#define KR71_HEAD_Y_PROPERTY(t, k, xr, yr, pr, fr) \
    Q_PROPERTY(double t##_##k##_y READ get_##t##_##k##_y NOTIFY t##k##yChanged)
#define KR71_HEAD_PASS_PROPERTY(t, k, xr, yr, pr, fr) \
    Q_PROPERTY(int t##_##k##_pass READ get_##t##_##k##_pass NOTIFY t##k##passChanged)
#define KR71_HEAD_FAIL_PROPERTY(t, k, xr, yr, pr, fr) \
    Q_PROPERTY(int t##_##k##_fail READ get_##t##_##k##_fail NOTIFY t##k##failChanged)
#define KR71_HEAD_SOCKET_PROPERTIES \
    KR71_HEAD_SOCKETS(KR71_HEAD_X_PROPERTY) \
    KR71_HEAD_SOCKETS(KR71_HEAD_Y_PROPERTY) \
    KR71_HEAD_SOCKETS(KR71_HEAD_PASS_PROPERTY) \
    KR71_HEAD_SOCKETS(KR71_HEAD_FAIL_PROPERTY)

#define KR71_HEAD_SOCKET_SIGNAL(t, k, xr, yr, pr, fr) \
    void t##k##xChanged(); \
    void t##k##yChanged(); \
    void t##k##passChanged(); \
    void t##k##failChanged();

#define KR71_HEAD_SOCKET_SLOT(t, k, xr, yr, pr, fr) \
    double get_##t##_##k##_x(); \
    double get_##t##_##k##_y(); \
    int get_##t##_##k##_pass(); \
    int get_##t##_##k##_fail(); \
    void set_##t##_##k##_x(); \
    void set_##t##_##k##_y();

#define KR71_HEAD_CALC_SLOT(t, k, xr, yr, pr, fr) void calc_##t##k();
