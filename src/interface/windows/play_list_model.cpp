/*
 * Turns the XML lists of recorder channels and recorded days into records, and keeps which channel
 * nodes and days belong to each open source. SetChannels ties node ids to a source, and AddDays
 * later finds the source again by such an id. ListedElsewhere gives the records that
 * ParseLocalChannels can match against; nodes marked that way wait in m_foreign until DatesEnded
 * or RemoveSource takes them out. A source must be added before its channels, and its channels
 * before their days, or the calls change nothing. Pending searches are separate state behind their
 * own lock.
 */
#include "interface/windows/play_list_model.h"

#include "common/guid_text.h"
#include "common/xml_document.h"
#include "interface/shell/ui_text.h"

#include <algorithm>

namespace {

// The channel items of a list, in order; a channel seen before is dropped.
void AppendUnique(std::vector<PlayListModel::ChannelRecord> &out, PlayListModel::ChannelRecord record)
{
    // Only the GUID is compared, so the first record of a channel keeps its name, ip and port.
    // Records without a GUID all carry the zero GUID and count as one channel.
    if (std::none_of(out.begin(), out.end(), [&](const auto &r) { return r.channel == record.channel; }))
        out.push_back(std::move(record));
}

std::string ChildText(CXmlDocument &doc, tinyxml2::XMLElement *item, const char *name)
{
    // Stays empty when the child element is missing, so callers need no null check: a missing
    // port, for example, reads as 0.
    std::string text;
    if (tinyxml2::XMLElement *child = item->FirstChildElement(name))
        doc.GetText(child, text);
    return text;
}

template <class List, class Value> bool Holds(const List &list, const Value &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// --- Parsing --------------------------------------------------------------------------

bool PlayListModel::ParseChannelXml(const std::string &text, std::vector<ChannelRecord> &out)
{
    // Cleared before parsing, so a failed parse leaves an empty list and not the previous one.
    out.clear();
    CXmlDocument doc(text.c_str(), std::ptrdiff_t(text.size()));
    tinyxml2::XMLElement *item = doc.FindNode("content/item");
    // The name is checked as well as the pointer, so a node of any other name counts as a failed
    // parse.
    if (!item || std::string(item->Name()) != "item")
        return false;
    for (; item; item = item->NextSiblingElement()) {
        ChannelRecord r;
        const std::string guid = ChildText(doc, item, "channelGUID");
        r.channel = guid.empty() ? GUID{} : StringToGuid(guid.c_str());
        r.name = ChildText(doc, item, "channelName");
        r.ip = ChildText(doc, item, "ip");
        r.port = uint16_t(std::strtoul(ChildText(doc, item, "port").c_str(), nullptr, 10));
        AppendUnique(out, std::move(r));
    }
    return true;
}

bool PlayListModel::ParseLocalChannels(const std::string &text, std::vector<ChannelRecord> &out,
                                       const std::vector<ChannelRecord> &listed)
{
    // `listed` must not be the same vector as `out`, since this would empty it before the lookup
    // below.
    out.clear();
    CXmlDocument doc(text.c_str(), std::ptrdiff_t(text.size()));
    tinyxml2::XMLElement *content = doc.FindNode("response/content");
    if (!content || std::string(content->Name()) != "content")
        return false;
    // Every item of this disk counts, a repeated one too: the numbers stay
    // the recorder's. Another source's channels are named as it names them.
    unsigned i = 0;
    for (tinyxml2::XMLElement *item = content->FirstChildElement("item"); item;
         item = item->NextSiblingElement("item")) {
        const char *id = item->Attribute("id");
        // An item without an id gets the zero GUID; it still takes a number, but AppendUnique
        // keeps only the first such record.
        const GUID channel = id ? StringToGuid(id) : GUID{};
        const auto other =
            std::find_if(listed.begin(), listed.end(), [&](const ChannelRecord &r) { return r.channel == channel; });
        ChannelRecord r;
        if (other != listed.end()) {
            r = *other;
            r.elsewhere = true;
        } else {
            // Counted before AppendUnique can drop the record. For items A, A, B the second A uses
            // up 2, so B becomes channel 3 with port 3; for A, X, B with X listed by another
            // source, B becomes channel 2.
            ++i;
            r.channel = channel;
            r.name = Text("IDCS_CHANNEL") + std::to_string(i);
            r.ip = "127.0.0." + std::to_string(i);
            r.port = uint16_t(i);
        }
        AppendUnique(out, std::move(r));
    }
    return true;
}

std::vector<std::string> PlayListModel::ParseDays(const std::string &text)
{
    // An empty result stands both for a failed parse and for a list without days. Repeated days
    // are kept here; AddDays sorts that out.
    std::vector<std::string> days;
    CXmlDocument doc(text.c_str(), std::ptrdiff_t(text.size()));
    tinyxml2::XMLElement *content = doc.FindNode("response/content");
    if (!content || std::string(content->Name()) != "content")
        return days;
    for (tinyxml2::XMLElement *item = content->FirstChildElement("item"); item;
         item = item->NextSiblingElement("item")) {
        std::string day;
        doc.GetText(item, day);
        days.push_back(day);
    }
    return days;
}

// --- Sources --------------------------------------------------------------------------

void PlayListModel::AddSource(avp_dir_handle dir, const std::string &path)
{
    Source source;
    source.dir = dir;
    source.path = path;
    m_sources.push_back(std::move(source));
}

// The pointer goes straight into m_sources, so it is good only until a source is added or removed.
PlayListModel::Source *PlayListModel::FindSource(avp_dir_handle dir)
{
    const auto it = std::find_if(m_sources.begin(), m_sources.end(), [&](const Source &s) { return s.dir == dir; });
    return it == m_sources.end() ? nullptr : &*it;
}

const PlayListModel::Source *PlayListModel::Find(avp_dir_handle dir) const
{
    // FindSource changes nothing in the model and the result is const again on return, so one
    // lookup serves both kinds of caller.
    return const_cast<PlayListModel *>(this)->FindSource(dir);
}

void PlayListModel::SetChannels(avp_dir_handle dir, const std::vector<ChannelRecord> &records,
                                const std::vector<uint32_t> &nodes, const std::vector<uint32_t> &elsewhere)
{
    // The source may have been removed by now; its records and nodes are then ignored, and nothing
    // enters m_foreign.
    Source *source = FindSource(dir);
    if (!source)
        return;
    source->listed.insert(source->listed.end(), records.begin(), records.end());
    source->channels = nodes;
    m_foreign.insert(elsewhere.begin(), elsewhere.end());
}

std::vector<PlayListModel::ChannelRecord> PlayListModel::ListedElsewhere(avp_dir_handle dir) const
{
    // Sources come in the order they were opened. When several list the same channel, a search
    // from the front finds the record of the one opened first.
    std::vector<ChannelRecord> out;
    for (const Source &source : m_sources)
        if (source.dir != dir)
            out.insert(out.end(), source.listed.begin(), source.listed.end());
    return out;
}

std::vector<uint32_t> PlayListModel::RemoveSource(avp_dir_handle dir)
{
    const auto it = std::find_if(m_sources.begin(), m_sources.end(), [&](const Source &s) { return s.dir == dir; });
    if (it == m_sources.end())
        return {};
    // Moved out before the erase, which destroys the source together with its vector.
    std::vector<uint32_t> nodes = std::move(it->channels);
    m_sources.erase(it);
    // Drops any wait for days along with the nodes, so a DatesEnded that comes late for one of
    // them returns false.
    for (uint32_t node : nodes)
        m_foreign.erase(node);
    return nodes;
}

// --- Days -----------------------------------------------------------------------------

std::vector<PlayListModel::Shown> PlayListModel::AddDays(uint32_t channel, std::vector<std::string> days)
{
    std::vector<Shown> shown;
    // The source is found through its channel nodes. Once a node has left its source, a late
    // answer for it finds none and adds nothing.
    const auto it = std::find_if(m_sources.begin(), m_sources.end(),
                                 [&](const Source &s) { return Holds(s.channels, channel); });
    if (it == m_sources.end())
        return shown;
    // Oldest first: a new day goes after the source's last.
    std::sort(days.begin(), days.end());
    // If the source holds day D1 with channel 7, then adding D1 and D2 for channel 8 reports D1 as
    // an old day with a new channel, and D2 as new in both. A day repeated in the answer is
    // reported again with both flags false.
    for (const std::string &text : days) {
        auto day = std::find_if(it->days.begin(), it->days.end(), [&](const Day &d) { return d.text == text; });
        Shown s{text, day == it->days.end(), false};
        // The insert can move the vector's storage, so `day` is taken anew from its result; newDay
        // was settled before, while the old iterator could still be compared.
        if (s.newDay)
            day = it->days.insert(it->days.end(), Day{text, {}});
        if (!Holds(day->channels, channel)) {
            day->channels.push_back(channel);
            s.newChannel = true;
        }
        shown.push_back(std::move(s));
    }
    return shown;
}

bool PlayListModel::DatesEnded(uint32_t channel, bool anyDay)
{
    // The erase must stand first: it ends the wait even when days were found, and it tells whether
    // the node was waiting at all. A node of the source's own channel is not in the set and stays,
    // with or without days.
    if (!m_foreign.erase(channel) || anyDay)
        return false;
    // The node id is removed from whichever source holds it, so AddDays and IsPlaying no longer
    // see it.
    for (Source &source : m_sources)
        std::erase(source.channels, channel);
    return true;
}

// --- Searches -------------------------------------------------------------------------

void PlayListModel::AddSearch(uint32_t id, uint32_t value)
{
    CAutoLock guard(&m_searchLock);
    // Adding an id that is already pending replaces its value.
    m_searches[id] = value;
}

bool PlayListModel::FindSearch(uint32_t id, uint32_t *value)
{
    CAutoLock guard(&m_searchLock);
    const auto it = m_searches.find(id);
    if (it == m_searches.end())
        return false;
    // Written only when the search is found, so the caller's variable keeps its old value
    // otherwise. A null pointer just asks whether the id is pending.
    if (value)
        *value = it->second;
    return true;
}

bool PlayListModel::ForgetSearch(uint32_t id)
{
    CAutoLock guard(&m_searchLock);
    // Test and removal happen under one lock, so of two threads forgetting the same id only one
    // gets true.
    return m_searches.erase(id) != 0;
}

std::map<uint32_t, uint32_t> PlayListModel::Searches()
{
    CAutoLock guard(&m_searchLock);
    // The copy is made while the lock is still held; the caller then walks it without the lock.
    return m_searches;
}

std::map<uint32_t, uint32_t> PlayListModel::TakeSearches()
{
    CAutoLock guard(&m_searchLock);
    std::map<uint32_t, uint32_t> out;
    // Swapped out in one step under the lock, so no search added meanwhile is lost: it is either
    // in the result or still in the map.
    out.swap(m_searches);
    return out;
}

// --- Playing --------------------------------------------------------------------------

bool PlayListModel::IsPlaying(avp_dir_handle dir) const
{
    // A handle that is not open counts as not playing.
    const Source *source = Find(dir);
    return source && std::any_of(source->channels.begin(), source->channels.end(),
                                 [&](uint32_t channel) { return Holds(m_playingChannels, channel); });
}

PlayListModel::Play PlayListModel::PlayDay(const std::string &day, const ChannelIdList &channels)
{
    return Play{true, day, channels};
}

PlayListModel::Play PlayListModel::PlayChannel(uint32_t channel, const std::string &day, const std::string &sourceKey)
{
    // Compared before the key is replaced below. After a channel under key A, another under A
    // needs no stop, while one under key B does.
    Play play{sourceKey != m_playingKey, day, {channel}};
    m_playingKey = sourceKey;
    return play;
}
