// The append information of device, channel and IP-channel records: a small
// XML text (the content of a "Root" element, without "Root" itself) that
// describes a channel's streams, encodings and identifying texts.
#pragma once

#include "common/xml_document.h"

#include <cstdint>
#include <string>

// Getters fill buffers of this many bytes.
constexpr int APPEND_GETTER_LEN = 1024;
// The longest stored text; the record field holds one more byte for the zero.
constexpr size_t APPEND_TEXT_MAX = 1535;

class ChannelAppendInfoHelp {
public:
    ChannelAppendInfoHelp();
    // A text that does not parse leaves "Root" empty.
    explicit ChannelAppendInfoHelp(const char *text);
    ~ChannelAppendInfoHelp();
    ChannelAppendInfoHelp(const ChannelAppendInfoHelp &) = delete;
    ChannelAppendInfoHelp &operator=(const ChannelAppendInfoHelp &) = delete;

    // The stored text: the inner XML of "Root".
    std::string *GetXmlString(std::string *out);

    bool SetModel(const char *text);
    bool SetChlNoFunc(const char *text);
    bool SetDevNoFunc(const char *text);

    bool SetElementXml(const char *name, const char *xml);
    bool GetElementXml(char *buf, const char *name);

    bool SetWinIdx(int idx);
    int GetWinIdx();

    bool SetMainSupEnct(const char *text);
    bool SetSubSupEnct(const char *text);
    bool SetAux1SupEnct(const char *text);
    bool GetMainSupEnct(char *buf);
    bool GetSubSupEnct(char *buf);
    bool GetAux1SupEnct(char *buf);

    tinyxml2::XMLElement *SetStreamAttrs(uint32_t res, const char *name, int fps, int qoi);
    tinyxml2::XMLElement *GetStreamAttrs(uint32_t *res, const char *name, int *fps, int *qoi);
    bool SetSub(uint32_t res, int fps, int qoi, const char *enct);
    bool GetSub(uint32_t *res, int *fps, int *qoi, char *enct);
    bool SetMainEnct(const char *text);
    bool GetMainEnct(char *buf);
    bool SetAVStream(uint32_t res, const char *name, int fps, int qoi, bool audio, bool isMain);
    bool GetAVStream(uint32_t *res, const char *name, int *fps, int *qoi, bool *audio, bool *isMain);
    bool SetRec(int per, int post);
    bool GetRec(int *per, int *post);
    bool SetFtpRec(bool isMain, bool audio);
    bool GetFtpRec(bool *isMain, bool *audio);
    bool SetPNP(bool pnp);
    bool GetPNP(bool *pnp);

    bool GetStreamNumber(int *number);
    bool TrimStreams(unsigned number);
    bool GetStream(int index, char *buf);
    bool SetStream(int index, const char *xml);

    // The first stream element ("stream/s"); the others are its following siblings.
    tinyxml2::XMLElement *FirstStream();
    // The first stream element whose "idx" is idx; null when there is none.
    tinyxml2::XMLElement *FindStream(unsigned idx);

    // "res" texts: width in the low 16 bits, height in the high 16 bits.
    static void ResToText(uint32_t res, char *text, size_t size);
    static std::string ResToText(uint32_t res);
    static uint32_t TextToRes(const char *text);

private:
    friend bool MergeAppendInfo(const char *newText, char *field);

    tinyxml2::XMLElement *Find(const char *name);
    tinyxml2::XMLElement *FindOrAppend(const char *name);
    bool SetTextElement(const char *name, const char *text);
    bool SetSupEnct(const char *element, const char *text);
    bool GetSupEnct(const char *element, char *buf);

    CXmlDocument m_doc;
    tinyxml2::XMLElement *m_root;
};

// Merges newText into the 1536-byte append-information field of a record.
// A merged text that would not fit leaves the field as it was and gives false.
bool MergeAppendInfo(const char *newText, char *field);
