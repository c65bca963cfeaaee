/*
 * Forwards task and observer calls to the backup manager, which is looked up anew on each call.
 * When there is none, the answer is neutral: task id 0, false, an empty list, or nothing done. The
 * two size questions bypass the manager and go to the backup library and the file system.
 */
#include "interface/links/backup_links.h"

#include "backup.h"
#include "streamctrl/backup/backup_manager.h"

#include <sys/statvfs.h>

uint32_t BackupLinks::CreateBackupTask(const char *target, int count, const GUID *channels, uint32_t start,
                                       uint32_t end, uint32_t typeMask, uint32_t format, const uint8_t info[16])
{
    CBackupManager *manager = CBackupManager::Instance();
    return manager ? manager->CreateBackupTask(target, count, channels, start, end, typeMask, format, info) : 0;
}

bool BackupLinks::StartBackupTask(uint32_t task)
{
    CBackupManager *manager = CBackupManager::Instance();
    return manager && manager->StartBackupTask(task);
}

void BackupLinks::DeleteBackupTask(uint32_t task)
{
    if (CBackupManager *manager = CBackupManager::Instance())
        manager->DeleteBackupTask(task);
}

std::vector<backup_shortfall> BackupLinks::TaskShortfalls(uint32_t task)
{
    CBackupManager *manager = CBackupManager::Instance();
    return manager ? manager->Shortfalls(task) : std::vector<backup_shortfall>{};
}

uint64_t BackupLinks::FolderBytes(const std::vector<uint64_t> &streamBytes)
{
    return BACKUP_GetNeededBytes(streamBytes.data(), uint32_t(streamBytes.size()));
}

uint64_t BackupLinks::FreeBytes(const std::string &folder)
{
    struct statvfs vfs {};
    // With UINT64_MAX as the answer for an unknown size, a test for "needed more than free" never
    // holds.
    if (folder.empty() || ::statvfs(folder.c_str(), &vfs) != 0)
        return UINT64_MAX;
    // f_bavail counts blocks open to unprivileged users in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000. The cast comes before the multiplication to keep the product in 64 bits.
    return uint64_t(vfs.f_bavail) * vfs.f_frsize;
}

void BackupLinks::AddObserver(ManagerObserver *observer)
{
    if (CBackupManager *manager = CBackupManager::Instance())
        manager->AddObserver(observer);
}

void BackupLinks::RemoveObserver(ManagerObserver *observer)
{
    if (CBackupManager *manager = CBackupManager::Instance())
        manager->RemoveObserver(observer);
}

BackupLinks &ProgramBackupLinks()
{
    static BackupLinks *links = new BackupLinks;
    return *links;
}
