#include "RtspBufferStore.h"

void RtspBufferStore::setBufferData(const QByteArray &data)
{
    // QByteArray::fromRawData shares the caller's memory; a deep copy cuts it loose.
    m_bufferData = QByteArray(data.constData(), data.size());
}
