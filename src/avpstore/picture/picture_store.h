// The picture store: a disk's picture files, in which snapshots are added,
// found, read and deleted; a full store reuses the space of its oldest
// pictures. The store manager maps disks to their stores under the picture
// lock, which also serialises every use of the one picture block buffer.
#pragma once

#include "avpstore.h"
#include "avpstore/io/av_read_write.h"
#include "avpstore/io/block_buffer.h"
#include "avpstore/format/picture_format.h"
#include "common/critical_section.h"
#include "common/guid_text.h"

#include <list>
#include <map>
#include <memory>
#include <vector>

// The one 128 KiB buffer every picture-file transfer goes through.
class CPictureBlock : public CBlockBuffer {
public:
    static CPictureBlock &Instance();
    picture_chunk_trailer *Trailer() { return m_trailer; }

private:
    CPictureBlock();
    picture_chunk_trailer *m_trailer = nullptr;
};

// One open picture file: the device at the base offset, with the length
// recorded for its source (source_path.h: infoOffset is the base,
// secondValue the length).
class CPReadWrite : public CAVPReadWrite {
public:
    bool Open(const GUID &file);
    uint64_t Length() const { return m_length; }
    bool ReadBlock(uint32_t block);
    bool WriteBlock(uint32_t block);
    // bytes from firstBlock on, in whole blocks through the picture block.
    bool ReadTable(uint32_t firstBlock, void *out, uint64_t bytes);
    bool WriteTable(uint32_t firstBlock, const void *in, uint64_t bytes);

private:
    uint64_t m_length = 0;
};

// A picture file of a store as the registration gives it: the file's source
// GUID and the value that orders full files for reuse (lowest first).
struct picture_file_ref {
    GUID file;
    uint32_t order;
};

class CPictureControl {
public:
    explicit CPictureControl(const std::vector<picture_file_ref> &files);
    ~CPictureControl();
    CPictureControl(const CPictureControl &) = delete;
    CPictureControl &operator=(const CPictureControl &) = delete;

    bool AddPicture(const GUID &channel, uint64_t time, uint8_t kind, const char *name, const void *bytes,
                    uint32_t length);
    // Pictures of the seconds start to end, both whole.
    void SearchPictures(uint32_t start, uint32_t end, std::list<picture_log_item> &out);
    // The picture's length (its bytes in out); 0 when it cannot be read
    // whole; -1 when no file holds it.
    int ReadPicture(uint64_t time, const GUID &channel, std::vector<uint8_t> &out);
    bool DeletePicture(uint64_t time, const GUID &channel);
    void SetCover(bool cover) { m_cover = cover; }
    bool Cover() const { return m_cover; }

private:
    struct FileSlot {
        GUID file;
        uint32_t order;
        uint8_t state;
        bool usable;
    };
    struct OpenFile {
        FileSlot *slot = nullptr;
        CPReadWrite rw;
        picture_file_header header{};
        std::vector<GUID> table;
        std::vector<picture_index_entry> index; // by time
        ~OpenFile();
    };

    std::unique_ptr<OpenFile> Open(FileSlot &slot);
    // Takes the next file into use; false when none can be opened.
    bool TakeFile();
    // Writes the state the file is left in and closes it.
    void CloseCurrent(uint8_t state);
    bool WriteAll(OpenFile &f);
    void RemoveEntry(OpenFile &f, size_t at);
    void RemoveOldest(OpenFile &f);
    // Chosen free data blocks, or empty when there are too few.
    std::vector<uint32_t> FreeBlocks(const OpenFile &f, uint32_t count);
    bool WriteChunks(OpenFile &f, const picture_index_entry &e, const std::vector<uint32_t> &blocks,
                     const uint8_t *bytes, uint32_t length);
    bool AddToCurrent(const picture_index_entry &e, const uint8_t *bytes, uint32_t length, bool &failedWrite);
    // Runs fn on every file: the one in use, each other one opened for it.
    template <class Fn> bool ForEachFile(Fn fn);

    std::vector<FileSlot> m_files;
    std::unique_ptr<OpenFile> m_current;
    bool m_cover = true;
};

// The picture stores of the engine by disk GUID, under the picture lock.
class CPictureStoreManager {
public:
    CPictureStoreManager() = default;
    ~CPictureStoreManager();
    CPictureStoreManager(const CPictureStoreManager &) = delete;
    CPictureStoreManager &operator=(const CPictureStoreManager &) = delete;

    // Attaches a disk's picture files (each registered in the source-path
    // map); false when the disk has a store already or no file is given.
    bool RegisterStore(const GUID &disk, const std::vector<picture_file_ref> &files);
    // Snapshots of the channel go to the disk's store first.
    void BindChannel(const GUID &channel, const GUID &disk);
    // Frees every store.
    void Clear();
    size_t StoreCount();

    bool PictureInput(const GUID &channel, uint64_t time, uint8_t kind, const char *name, const void *bytes,
                      uint32_t length);
    bool DeletePicture(uint64_t time, const GUID &channel);
    void SearchPictures(uint32_t start, uint32_t end, std::list<picture_log_item> &out);
    // Reads from the first store that knows the picture; false when none
    // gives a whole picture.
    bool ReadPicture(uint64_t time, const GUID &channel, std::vector<uint8_t> &out);
    bool SetCover(bool cover);

private:
    CCriticalSection m_lock; // the picture lock
    std::map<GUID, std::unique_ptr<CPictureControl>, GuidLess> m_stores GUARDED_BY(m_lock);
    std::map<GUID, GUID, GuidLess> m_channelDisks GUARDED_BY(m_lock);
    bool m_cover GUARDED_BY(m_lock) = true;
};
