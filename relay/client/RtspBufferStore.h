#pragma once

#include <QByteArray>

// The latest frame of one video source with its geometry. Holders keep one
// per source text ("rtsp://...", "uvc://" and a device text, or a fixed
// key) and replace it when a new frame comes.
class RtspBufferStore
{
public:
    RtspBufferStore() = default;

    QByteArray bufferData() const { return m_bufferData; }
    // Keeps a private copy of the bytes, so a sender or decoder that reuses
    // its buffer never changes a stored frame.
    void setBufferData(const QByteArray &data);

    qint32 width() const { return m_width; }
    void setWidth(qint32 width) { m_width = width; }
    qint32 height() const { return m_height; }
    void setHeight(qint32 height) { m_height = height; }
    qint32 linesizeY() const { return m_linesizeY; }
    void setLinesizeY(qint32 linesize) { m_linesizeY = linesize; }
    qint32 linesizeUV() const { return m_linesizeUV; }
    void setLinesizeUV(qint32 linesize) { m_linesizeUV = linesize; }
    qint32 bufferSize() const { return m_bufferSize; }
    void setBufferSize(qint32 size) { m_bufferSize = size; }

private:
    QByteArray m_bufferData;
    qint32 m_width = 0;
    qint32 m_height = 0;
    qint32 m_linesizeY = 0;
    qint32 m_linesizeUV = 0;
    qint32 m_bufferSize = 0;
};
