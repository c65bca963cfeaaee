/*
 * Hands playback sources to the storage engine and searches to the playback hub. A search is
 * opened first, and its nonzero id is then given to StartStream and later to CloseStream; a
 * directory handle from AddPlayBackDir is likewise what the connect and remove calls take.
 */
#include "interface/links/play_list_links.h"

#include "streamctrl/hub/app_playback_stream_ctrl.h"

avp_dir_handle PlayListLinks::AddPlayBackDir(const char *path, char **channelText)
{
    return AVPSTORE_AddPlayBackDir(path, channelText);
}

std::vector<std::string> PlayListLinks::TakeRepairs()
{
    std::vector<std::string> repairs;
    char line[1024];
    // Each successful call takes one line out of the engine, so the loop drains what is waiting
    // and a second call returns only newer repairs. The buffer is reused, so each line is copied
    // into its own string.
    while (AVPSTORE_TakeRepair(line, sizeof line))
        repairs.emplace_back(line);
    return repairs;
}

bool PlayListLinks::RemovePlayBackDir(avp_dir_handle dir)
{
    return AVPSTORE_RemovePlayBackDir(dir);
}

bool PlayListLinks::ConnectDirAndNode(avp_dir_handle dir, const GUID &node, const GUID &recorderChannel)
{
    return AVPSTORE_ConnectDirHandelAndNode(dir, &node, &recorderChannel);
}

uint32_t PlayListLinks::OpenDateSearch(const GUID &channel)
{
    return CAppPlaybackStreamCtrl::Instance()->OpenDateSearch(&channel);
}

uint32_t PlayListLinks::OpenChannelSearch()
{
    return CAppPlaybackStreamCtrl::Instance()->OpenChannelSearch();
}

bool PlayListLinks::StartStream(uint32_t id)
{
    return CAppPlaybackStreamCtrl::Instance()->StartStream(id);
}

void PlayListLinks::CloseStream(uint32_t id)
{
    CAppPlaybackStreamCtrl::Instance()->CloseStream(id);
}

void PlayListLinks::AddObserver(HubObserver *observer)
{
    CAppPlaybackStreamCtrl::Instance()->AddObserver(observer);
}

PlayListLinks &ProgramPlayListLinks()
{
    static PlayListLinks *links = new PlayListLinks;
    return *links;
}
