// The engine's error types. Every failure the engine detects is thrown as one
// of these; the message is the reason, a line feed, and where it was raised.
// The texts are user-visible (they reach R unchanged), so keep them exact.
#ifndef TRILACE_ERRORS_H
#define TRILACE_ERRORS_H

#include "Types.h"

#include <stdexcept>
#include <string>

namespace Trilace
{

// Builds the exceptions the engine raises and the text they carry. A raising site gets its
// location from raisedAt, passes it to the constructor of a concrete error class, and throws the
// result, either directly or through handleException. Each concrete class words its own reason and
// hands it to Error, which joins reason and location into what(). Classes about particular
// vertices or edges also keep those values, so a handler can read them without parsing the
// message.
struct SourceLocation
{
    std::string fileName;
    std::string functionName;
    int lineNumber;

    SourceLocation(const std::string& file, const std::string& func, const int line)
        : fileName(file), functionName(func), lineNumber(line)
    {
    }
};

/// Location of a raising site; every site reports the same file text.
inline SourceLocation raisedAt(const char* functionName, const int line)
{
    return SourceLocation("Trilace/Triangulation", functionName, line);
}

// Common base, so one handler for Error catches every class derived from it here. what() gives the
// full text, while reason() gives the part before the location.
class Error : public std::runtime_error
{
public:
    Error(const std::string& reason, const SourceLocation& location)
        : std::runtime_error(composeMessage(reason, location)), m_reason(reason),
          m_location(location)
    {
    }
    virtual ~Error() {}
    const std::string& reason() const { return m_reason; }
    const SourceLocation& location() const { return m_location; }

private:
    // Static because it runs while the runtime_error base is being initialised, before m_reason
    // and m_location exist. For value() on the sentinel it yields "Accessing invalid index", a
    // line feed, then "in 'value' at Trilace/Triangulation:350".
    static std::string composeMessage(const std::string& reason,
                                      const SourceLocation& loc)
    {
        return reason + "\nin '" + loc.functionName + "' at " + loc.fileName + ":" +
               std::to_string(loc.lineNumber);
    }
    std::string m_reason;
    SourceLocation m_location;
};

class FinalizedError : public Error
{
public:
    explicit FinalizedError(const SourceLocation& location)
        : Error("Triangulation was finalized with 'erase...' method. Further "
                "modification is not possible.",
                location)
    {
    }
    virtual ~FinalizedError() {}
};

// With duplicate 7 and existing 3 the reason reads "Duplicate vertex detected: #7 is a duplicate
// of #3". The indices are printed as passed, with no offset applied.
class DuplicateVertexError : public Error
{
public:
    DuplicateVertexError(const VertexIndex duplicate, const VertexIndex existing,
                         const SourceLocation& location)
        : Error("Duplicate vertex detected: #" + std::to_string(duplicate) +
                    " is a duplicate of #" + std::to_string(existing),
                location),
          m_duplicate(duplicate), m_existing(existing)
    {
    }
    virtual ~DuplicateVertexError() {}
    VertexIndex duplicate() const { return m_duplicate; }
    VertexIndex existing() const { return m_existing; }

private:
    VertexIndex m_duplicate;
    VertexIndex m_existing;
};

inline std::string edgeText(const Edge& e)
{
    return "(" + std::to_string(e.v1()) + ", " + std::to_string(e.v2()) + ")";
}

class IntersectingConstraintsError : public Error
{
public:
    IntersectingConstraintsError(const Edge& insertedEdge, const Edge& crossedEdge,
                                 const SourceLocation& location)
        : Error("Intersecting constraint edges detected: " + edgeText(insertedEdge) +
                    " intersects " + edgeText(crossedEdge),
                location),
          m_insertedEdge(insertedEdge), m_crossedEdge(crossedEdge)
    {
    }
    virtual ~IntersectingConstraintsError() {}
    const Edge& insertedEdge() const { return m_insertedEdge; }
    const Edge& crossedEdge() const { return m_crossedEdge; }

private:
    // Held by value, so the edges stay readable after the raising function's own have gone during
    // unwinding.
    Edge m_insertedEdge;
    Edge m_crossedEdge;
};

// A sibling of IntersectingConstraintsError, not a subclass: a handler for that class does not
// catch this one, despite the matching accessors.
class InvalidEdgeSplitVertex : public Error
{
public:
    InvalidEdgeSplitVertex(const Edge& insertedEdge, const Edge& crossedEdge,
                           const SourceLocation& location)
        : Error("Intersection of constraint edges " + edgeText(insertedEdge) + " and " +
                    edgeText(crossedEdge) +
                    " can not be resolved: computed split vertex is invalid",
                location),
          m_insertedEdge(insertedEdge), m_crossedEdge(crossedEdge)
    {
    }
    virtual ~InvalidEdgeSplitVertex() {}
    const Edge& insertedEdge() const { return m_insertedEdge; }
    const Edge& crossedEdge() const { return m_crossedEdge; }

private:
    Edge m_insertedEdge;
    Edge m_crossedEdge;
};

class AccessingInvalidIndex : public Error
{
public:
    explicit AccessingInvalidIndex(const SourceLocation& location)
        : Error("Accessing invalid index", location)
    {
    }
    virtual ~AccessingInvalidIndex() {}
};

/// Throws a copy of `e` with its static type; never returns.
template <typename T>
[[noreturn]] void handleException(const T& e)
{
    // T is deduced from the argument's declared type, so pass the concrete error: through an Error
    // reference the copy would be sliced and the derived class lost to handlers.
    throw e;
}

/// Checked unwrap of an index that must not be the invalid sentinel.
inline std::uint32_t value(const std::uint32_t index)
{
    // Only the sentinel is rejected; there is no bounds check, so 0xFFFFFFFE passes. The 350 is a
    // literal that ends up in the message and does not follow this line when code moves.
    if(index == 0xFFFFFFFFu) throw AccessingInvalidIndex(raisedAt("value", 350));
    return index;
}

} // namespace Trilace

#endif
