// Draws the recorder's two 640 x 480 placeholder pictures, encodes each as
// one H.264 Baseline access unit with libx264 and writes them as a C++
// source file: make_recorder_placeholders <output.cpp>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>

namespace {

QImage drawPlaceholder(const QColor &background, const QColor &mark)
{
    QImage img(640, 480, QImage::Format_RGB888);
    img.fill(background);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    // A camera: body, lens and viewfinder, no text (no fonts needed at build time).
    p.drawRoundedRect(QRectF(200, 170, 200, 140), 18, 18);
    p.drawRect(QRectF(400, 205, 50, 70));
    p.setBrush(background);
    p.drawEllipse(QPointF(300, 240), 44, 44);
    p.setBrush(mark);
    p.drawEllipse(QPointF(300, 240), 24, 24);
    return img;
}

// The access unit without the encoder's informational SEI.
QByteArray withoutSei(const QByteArray &au)
{
    QByteArray out;
    int i = 0;
    const int n = au.size();
    auto startCode = [&](int at) {
        return at + 3 <= n && au[at] == 0 && au[at + 1] == 0 && au[at + 2] == 1;
    };
    while (i < n && !startCode(i))
        ++i;
    while (i < n) {
        int next = i + 3;
        while (next < n && !startCode(next))
            ++next;
        int end = next;
        if (next < n && end > i && au[end - 1] == 0)
            --end; // four-byte start code of the next unit
        const int type = (i + 3 < n) ? (au[i + 3] & 0x1f) : 0;
        if (type != 6)
            out += QByteArray(4 - 3, '\0') + au.mid(i, end - i);
        i = next;
    }
    return out;
}

QByteArray encode(const QImage &img)
{
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    AVCodecContext *c = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!c)
        return {};
    c->width = img.width();
    c->height = img.height();
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 25};
    c->gop_size = 1;
    c->max_b_frames = 0;
    c->profile = FF_PROFILE_H264_BASELINE;
    c->thread_count = 1;
    av_opt_set(c->priv_data, "preset", "veryslow", 0);
    av_opt_set(c->priv_data, "crf", "20", 0);
    QByteArray au;
    if (avcodec_open2(c, codec, nullptr) == 0) {
        AVFrame *f = av_frame_alloc();
        f->format = c->pix_fmt;
        f->width = c->width;
        f->height = c->height;
        av_frame_get_buffer(f, 0);
        SwsContext *sws = sws_getContext(img.width(), img.height(), AV_PIX_FMT_RGB24, c->width, c->height,
                                         AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        const uint8_t *src[1] = {img.constBits()};
        const int stride[1] = {int(img.bytesPerLine())};
        sws_scale(sws, src, stride, 0, img.height(), f->data, f->linesize);
        sws_freeContext(sws);
        f->pts = 0;
        avcodec_send_frame(c, f);
        avcodec_send_frame(c, nullptr);
        AVPacket *pkt = av_packet_alloc();
        while (avcodec_receive_packet(c, pkt) == 0) {
            au += QByteArray(reinterpret_cast<const char *>(pkt->data), pkt->size);
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        av_frame_free(&f);
    }
    avcodec_free_context(&c);
    return withoutSei(au);
}

QByteArray asArray(const char *name, const QByteArray &bytes)
{
    QByteArray text = "const unsigned char " + QByteArray(name) + "[] = {";
    for (int i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0)
            text += "\n   ";
        text += ' ' + QByteArray::number(quint8(bytes[i])) + ',';
    }
    text += "\n};\nconst std::size_t " + QByteArray(name) + "Size = " + QByteArray::number(bytes.size()) + ";\n";
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_recorder_placeholders <output.cpp>\n");
        return 2;
    }
    const QByteArray first = encode(drawPlaceholder(QColor(40, 40, 40), QColor(150, 150, 150)));
    const QByteArray second = encode(drawPlaceholder(QColor(24, 36, 56), QColor(120, 150, 190)));
    if (first.isEmpty() || second.isEmpty()) {
        std::fprintf(stderr, "make_recorder_placeholders: no H.264 encoder\n");
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    out.write("// Made by make_recorder_placeholders; do not edit.\n#include \"RecorderPlaceholders.h\"\n\n"
              "namespace RecorderPlaceholders {\n");
    out.write(asArray("sources01", first));
    out.write(asArray("source2", second));
    out.write("} // namespace RecorderPlaceholders\n");
    return out.error() == QFile::NoError ? 0 : 1;
}
