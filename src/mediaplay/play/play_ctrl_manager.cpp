#include "mediaplay/play/play_ctrl_manager.h"

CPlayCtrlManager &CPlayCtrlManager::Instance()
{
    static auto *manager = new CPlayCtrlManager;
    return *manager;
}

bool CPlayCtrlManager::InputPicture(int, _decoded_picture *)
{
    return false;
}

void CPlayCtrlManager::DeliverPicture(int, _decoded_picture *picture)
{
    ReleasePicture(picture);
}

void CPlayCtrlManager::ClearPictures(int) {}

void CPlayCtrlManager::NotifyBufferFull(int) {}
