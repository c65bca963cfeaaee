// XML documents built and read through slash-separated element paths
// ("response/content/item"), with text and attributes as strings, integers
// and GUIDs. Elements are tinyxml2's own and belong to the document.
#pragma once

#include "kivo_types.h"

#include <tinyxml2.h>

#include <cstddef>
#include <string>
#include <vector>

class CXmlDocument {
public:
    // An empty document holding only the default declaration.
    CXmlDocument();
    // Parse errors are not reported; the declaration is put first when missing.
    explicit CXmlDocument(const std::string &text);
    // A negative length reads up to the terminating zero. A null text with
    // length 0 leaves the document completely empty, without a declaration.
    CXmlDocument(const char *text, std::ptrdiff_t length);
    ~CXmlDocument();
    CXmlDocument(const CXmlDocument &) = delete;
    CXmlDocument &operator=(const CXmlDocument &) = delete;

    // The name is remembered even when loading fails.
    bool LoadFile(const std::string &fileName);
    // An empty name saves under the name last given to LoadFile.
    bool SaveFile(const std::string &fileName);
    // Valid until the next call or the destruction.
    const std::string &ToString();

    tinyxml2::XMLElement *FindNode(const std::string &path);
    // A null start walks from the root element.
    tinyxml2::XMLElement *FindNodeFrom(tinyxml2::XMLElement *start, const std::string &path);

    // Each call builds new elements; existing ones of the same names are
    // never reused. Returns the last element of the chain.
    tinyxml2::XMLElement *InsertElementPath(tinyxml2::XMLNode *parent, const std::string &path,
                                            const std::string &text);
    // Under the root element, or as the root when there is none.
    tinyxml2::XMLElement *AddElement(const std::string &path, const std::string &text);
    tinyxml2::XMLElement *AddChildElement(tinyxml2::XMLNode *parent, const std::string &path,
                                          const std::string &text);
    tinyxml2::XMLElement *AddChildElementInt(tinyxml2::XMLNode *parent, const std::string &path, int value);
    tinyxml2::XMLElement *AddChildElementGuid(tinyxml2::XMLNode *parent, const std::string &path,
                                              const GUID &guid);

    bool SetText(tinyxml2::XMLElement *element, const std::string &text);
    bool SetText(tinyxml2::XMLElement *element, const char *text);
    // out is left unchanged when the first child is not text.
    bool GetText(const tinyxml2::XMLNode *node, std::string &out);
    bool GetTextAtPath(tinyxml2::XMLElement *start, const std::string &path, std::string &out);
    // A text that is no number or lies outside 32 bits reads as 0.
    bool GetTextInt(int &out, const tinyxml2::XMLNode *node);
    // No text leaves out unchanged; a text that is no GUID gives GUID_NULL.
    bool GetTextGuid(const tinyxml2::XMLNode *node, GUID &out);

    bool SetAttribute(tinyxml2::XMLElement *element, const char *name, const std::string &value);
    bool SetAttributeInt(tinyxml2::XMLElement *element, const char *name, int value);
    bool SetAttributeGuid(tinyxml2::XMLElement *element, const char *name, const GUID &guid);
    bool GetAttribute(const tinyxml2::XMLElement *element, const char *name, std::string &out);
    bool GetAttributeInt(const tinyxml2::XMLElement *element, const char *name, int &out);
    // Values from -2147483648 to 4294967295 read as their 32-bit pattern.
    bool GetAttributeUInt(const tinyxml2::XMLElement *element, const char *name, unsigned &out);
    bool GetAttributeGuid(const tinyxml2::XMLElement *element, const char *name, GUID &out);

    // Deep copies of source's children appended to destination (which may
    // lie inside source).
    bool CopyChildren(tinyxml2::XMLNode *destination, const tinyxml2::XMLNode *source);
    bool GetOuterXml(const tinyxml2::XMLNode *node, std::string &out);
    bool GetInnerXml(const tinyxml2::XMLNode *node, std::string &out);
    bool GetInnerXmlAtPath(const std::string &path, std::string &out);

    // Any character of delimiters separates; runs of them count as one.
    static void SplitString(const std::string &text, const std::string &delimiters, std::vector<std::string> &out);

private:
    void ParseText(const char *text, size_t length);
    void EnsureDeclaration();

    tinyxml2::XMLDocument m_doc;
    std::string m_fileName;
    std::string m_text;
};
