// A small XML reader and writer over one document text. Parsing builds an
// index of element positions instead of a node tree; navigation moves along
// its links and AddElem edits the text in place, shifting the index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CMarkupSTL {
public:
    CMarkupSTL();
    explicit CMarkupSTL(const char *text);
    ~CMarkupSTL();
    CMarkupSTL(const CMarkupSTL &) = delete;
    CMarkupSTL &operator=(const CMarkupSTL &) = delete;

    // A null text empties the document. Clears the error text, then parses.
    bool SetDoc(const char *text, size_t length);
    // True when there is exactly one top-level element and nothing was
    // ill-formed. Messages are appended to those of earlier calls.
    bool ParseDoc();

    // Next element of that name (any name when null or empty) among the
    // children of the current parent, after the current element.
    bool FindElem(const char *name = nullptr);
    bool IntoElem();
    bool OutOfElem();
    // Text of the current element without child elements, unescaped.
    std::string GetData() const;
    // New element after the current one, or last under the parent; it
    // becomes current. An empty data writes an empty-element tag.
    CMarkupSTL &AddElem(const char *name, const char *data = nullptr);

    const std::string &GetDoc() const { return m_strDoc; }
    const std::string &GetError() const { return m_strError; }

    static std::string EscapeText(std::string_view text);
    static std::string UnescapeText(std::string_view text);

    // The index of one element. Record 0 stands for the whole document and,
    // in every link, for "none".
    struct ElemPos {
        uint32_t nStart;      // offset of "<" of the start tag
        uint32_t nLength;     // up to ">" of the end tag
        uint32_t nTagLengths; // start-tag length (low 22 bits), end-tag length (high 10 bits)
        uint16_t nLevel;      // 0 for top-level elements
        uint16_t nFlags;
        uint32_t iElemParent;
        uint32_t iElemChild; // first child; its iElemPrev is the last child
        uint32_t iElemNext;
        uint32_t iElemPrev;

        uint32_t StartTagLen() const { return nTagLengths & 0x3FFFFF; }
        uint32_t EndTagLen() const { return nTagLengths >> 22; }
        void SetTagLengths(uint32_t startTag, uint32_t endTag) { nTagLengths = startTag | (endTag << 22); }
    };
    static constexpr uint32_t kMaxStartTag = 0x3FFFFF;
    static constexpr uint32_t kMaxEndTag = 0x3FF;

private:
    void FreeElemPosArray();
    ElemPos &Elem(uint32_t i) const { return m_segments[i >> 16][i & 0xFFFF]; }
    void GrowElemPosArray(size_t wanted);
    uint32_t NewElemPos();
    std::string_view TagName(uint32_t i) const;
    void LinkLastChild(uint32_t parent, uint32_t child);
    void KeepError(std::string &kept, const std::string &message) const;

    struct OpenTag {
        uint32_t index;
        std::string_view name;
    };
    void BuildIndex(std::string &error);
    void CloseNotEnded(std::vector<OpenTag> &open, size_t from, std::string_view endName, size_t endStart,
                       std::string &error);
    void ShiftFollowing(uint32_t after, int64_t delta);
    void ShiftSubtree(uint32_t top, int64_t delta);

    std::string m_strDoc;
    std::string m_strError;
    uint32_t m_iPosParent = 0;
    uint32_t m_iPos = 0;
    uint32_t m_iPosChild = 0;
    uint32_t m_iPosFree = 1;
    int m_nNodeType = 0; // 1 = element, 0 = none
    // Segments of 65,536 records; all full but the last, which holds exactly
    // the records allocated.
    std::vector<std::unique_ptr<ElemPos[]>> m_segments;
    size_t m_nAllocated = 0;
};

static_assert(sizeof(CMarkupSTL::ElemPos) == 32);
