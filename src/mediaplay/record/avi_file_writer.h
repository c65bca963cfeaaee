// Writes one AVI file (layout in avi_layout.h): the header area at open,
// chunks through a write buffer with an index entry each, and at close the
// final header counts, the index and the word that marks a finished file.
//
// A failed write leaves the file consistent up to the last chunk that was
// stored: the chunk is not indexed, a buffer that could not be written is
// kept for the next try, and the caller may go on with the next chunk. A
// close that cannot write all (a full disk) still finishes the file with
// the chunks it holds whole, so that it plays up to there; a file left
// without a chunk is removed.
//
// Thread safety: every public call takes the writer's own lock.
#pragma once

#include "common/critical_section.h"
#include "mediaplay/record/avi_layout.h"
#include "platform/file.h"

#include <cstdint>
#include <string>
#include <vector>

class CAVIFileWriter {
public:
    static constexpr uint32_t kBufferSize = 0x180000;
    static constexpr uint32_t kBufferedFramesMax = 150;
    static constexpr size_t kIndexGrowth = 18000;

    // bufferSize: a test seam; files are written with kBufferSize.
    explicit CAVIFileWriter(uint32_t bufferSize = kBufferSize);
    ~CAVIFileWriter();
    CAVIFileWriter(const CAVIFileWriter &) = delete;
    CAVIFileWriter &operator=(const CAVIFileWriter &) = delete;

    // Creates path, which must not exist yet, and writes the header area.
    // audio: the PCM stream's format, or null for a file with video only.
    // rate33: 30000/1001 frames per second, else 25.
    bool Open(const std::string &path, const BITMAPINFOHEADER &video, const avi::wave_format *audio, bool rate33);
    // Writes the buffer, the index and the final headers and closes the
    // file. Nothing to do without an open file. False when not all of it
    // could be written: the file then keeps what it holds whole, or is
    // removed when that is nothing.
    bool Close();
    bool IsOpen();

    // The PCM format the close states; only before the first audio chunk.
    bool SetAudioFormat(const avi::wave_format &format);

    enum class VideoResult { Written, Dropped, Failed };
    // Stores a frame at its slot of the frame clock: the slots since the
    // previous frame get empty "00dc" chunks. Non-key frames before the
    // file's first key frame are dropped.
    VideoResult WriteVideo(uint64_t slot, bool key, const BYTE *data, uint32_t length);
    bool WriteAudio(const BYTE *pcm, uint32_t length);
    // A chunk of zero bytes: silence.
    bool WriteSilence(uint32_t length);

    // Whether a chunk was added since the open.
    bool DataWritten();
    // What the file would take when closed now: index, data and buffer.
    uint64_t ProjectedSize();
    // errno of the last failed file operation (0: not a file operation).
    int LastErrno();

private:
    bool AddChunk(uint32_t fourcc, const BYTE *data, uint32_t length, bool video) REQUIRES(m_lock);
    void AppendToBuffer(const void *bytes, uint32_t length) REQUIRES(m_lock);
    bool Flush() REQUIRES(m_lock);
    bool WriteAt(const void *bytes, uint64_t length, uint64_t offset) REQUIRES(m_lock);
    bool WriteTail() REQUIRES(m_lock);
    void Salvage() REQUIRES(m_lock);
    void KeepChunks(size_t count) REQUIRES(m_lock);
    // withAudio: the sound stream is declared (the file is opened with it
    // and keeps it once it holds sound).
    std::vector<BYTE> HeaderArea(uint32_t moviSize, uint32_t riffSize, uint32_t openWord, bool withAudio) const
        REQUIRES(m_lock);
    void Release() REQUIRES(m_lock);

    CCriticalSection m_lock;
    const uint32_t m_bufferSize;
    plat::File m_file GUARDED_BY(m_lock);
    bool m_open GUARDED_BY(m_lock) = false;
    bool m_dataWritten GUARDED_BY(m_lock) = false;
    bool m_keySeen GUARDED_BY(m_lock) = false;
    BITMAPINFOHEADER m_video GUARDED_BY(m_lock){};
    bool m_rate33 GUARDED_BY(m_lock) = false;
    bool m_withAudio GUARDED_BY(m_lock) = false;
    avi::wave_format m_audio GUARDED_BY(m_lock){};
    std::vector<BYTE> m_buffer GUARDED_BY(m_lock);
    uint32_t m_fill GUARDED_BY(m_lock) = 0;
    uint32_t m_bufferedFrames GUARDED_BY(m_lock) = 0;
    std::vector<avi::index_entry> m_index GUARDED_BY(m_lock);
    uint32_t m_videoChunks GUARDED_BY(m_lock) = 0;
    uint64_t m_audioBytes GUARDED_BY(m_lock) = 0;
    uint32_t m_largestChunk GUARDED_BY(m_lock) = 0;
    int64_t m_lastSlot GUARDED_BY(m_lock) = -1; // slot of the last video chunk
    uint64_t m_offset GUARDED_BY(m_lock) = 0;     // where the buffer goes in the file
    uint64_t m_moviLength GUARDED_BY(m_lock) = 0; // chunk bytes after the "movi" FOURCC, buffered ones included
    int m_errno GUARDED_BY(m_lock) = 0;
    bool m_failed GUARDED_BY(m_lock) = false; // a write failed since the open
};
