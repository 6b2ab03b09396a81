// A small RTSP source for the tests: H.264 test pictures served on
// 127.0.0.1 at "/live_st1". Each session gets its own pipeline, so every
// client sees the same pictures from the first one; after the last picture
// the stream ends (the client reads an end of file).
//
//   TestRtspServer [--port N] [--size WxH] [--frames N] [--segment WxH:N]...
//                  [--user NAME --password TEXT] [--pattern NAME]
//
// The pattern is videotestsrc's ("ball" by default, a moving picture that
// compresses well; "snow" is the hardest to decode).
//
// Segments play one after another, so a stream can change its size. The
// bound address is printed as "listening rtsp://127.0.0.1:<port>/live_st1".
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <glib-unix.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static gboolean on_term(gpointer loop)
{
    g_main_loop_quit((GMainLoop *)loop);
    return G_SOURCE_REMOVE;
}

static void add_source(GString *sources, int frames, int width, int height, const char *pattern)
{
    g_string_append_printf(sources,
                           " videotestsrc num-buffers=%d pattern=%s"
                           " ! video/x-raw,format=I420,width=%d,height=%d,framerate=30/1"
                           " ! x264enc speed-preset=ultrafast bframes=0 key-int-max=30 threads=1 ! c.",
                           frames, pattern, width, height);
}

static void usage(void)
{
    fprintf(stderr, "usage: TestRtspServer [--port N] [--size WxH] [--frames N] [--segment WxH:N]... "
                    "[--user NAME --password TEXT] [--pattern NAME]\n");
    exit(2);
}

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    const char *port = "0";
    const char *user = NULL;
    const char *password = NULL;
    int width = 1280, height = 720, frames = 60;
    GString *sources = g_string_new("");
    int segments = 0;
    const char *pattern = "ball";
    // Segments are described once every argument is read.
    GPtrArray *segmentArgs = g_ptr_array_new();
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
        if (!value)
            usage();
        ++i;
        if (!strcmp(arg, "--port")) {
            port = value;
        } else if (!strcmp(arg, "--size")) {
            if (sscanf(value, "%dx%d", &width, &height) != 2)
                usage();
        } else if (!strcmp(arg, "--frames")) {
            frames = atoi(value);
        } else if (!strcmp(arg, "--segment")) {
            g_ptr_array_add(segmentArgs, (gpointer)value);
        } else if (!strcmp(arg, "--pattern")) {
            // A name only: it goes into the pipeline's description.
            if (strspn(value, "abcdefghijklmnopqrstuvwxyz0123456789-") != strlen(value))
                usage();
            pattern = value;
        } else if (!strcmp(arg, "--user")) {
            user = value;
        } else if (!strcmp(arg, "--password")) {
            password = value;
        } else {
            usage();
        }
    }
    for (guint i = 0; i < segmentArgs->len; ++i) {
        int w = 0, h = 0, n = 0;
        if (sscanf((const char *)g_ptr_array_index(segmentArgs, i), "%dx%d:%d", &w, &h, &n) != 3)
            usage();
        add_source(sources, n, w, h, pattern);
        ++segments;
    }
    if (segments == 0)
        add_source(sources, frames, width, height, pattern);
    g_ptr_array_free(segmentArgs, TRUE);
    gchar *launch = g_strdup_printf("( concat name=c ! h264parse config-interval=-1"
                                    " ! rtph264pay name=pay0 pt=96 config-interval=-1 %s )",
                                    sources->str);

    GMainLoop *loop = g_main_loop_new(NULL, FALSE);
    GstRTSPServer *server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, "127.0.0.1");
    gst_rtsp_server_set_service(server, port);
    GstRTSPMediaFactory *factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launch);
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    gst_rtsp_media_factory_set_protocols(factory, GST_RTSP_LOWER_TRANS_TCP);

    if (user) {
        GstRTSPAuth *auth = gst_rtsp_auth_new();
        GstRTSPToken *token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "viewer", NULL);
        gchar *basic = gst_rtsp_auth_make_basic(user, password ? password : "");
        gst_rtsp_auth_add_basic(auth, basic, token);
        g_free(basic);
        gst_rtsp_token_unref(token);
        gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_BASIC);
        gst_rtsp_server_set_auth(server, auth);
        g_object_unref(auth);
        gst_rtsp_media_factory_add_role(factory, "viewer", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                        GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, NULL);
    }

    GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(server);
    gst_rtsp_mount_points_add_factory(mounts, "/live_st1", factory);
    g_object_unref(mounts);

    if (gst_rtsp_server_attach(server, NULL) == 0) {
        fprintf(stderr, "TestRtspServer: cannot listen on 127.0.0.1:%s\n", port);
        return 1;
    }
    printf("listening rtsp://127.0.0.1:%d/live_st1\n", gst_rtsp_server_get_bound_port(server));
    fflush(stdout);

    g_unix_signal_add(SIGTERM, on_term, loop);
    g_unix_signal_add(SIGINT, on_term, loop);
    g_main_loop_run(loop);

    g_object_unref(server);
    g_main_loop_unref(loop);
    g_free(launch);
    g_string_free(sources, TRUE);
    return 0;
}
