/*
 * Checks two owning pointers: InterfaceRef, which counts through the object's AddRef and Release
 * and converts between interfaces with QueryInterface, and ObjectPtr, which shares a plain object
 * and deletes it with the last owner. A test object with two interfaces exposes its count, so the
 * tests can follow each copy, move and conversion. Dereferencing an empty pointer, or comparing an
 * object that refuses QelUnknown, must raise an exception that explains itself.
 */
#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "Qel/AtomicValue.h"
#include "Qel/InterfaceRef.h"
#include "Qel/ObjectPtr.h"

namespace Qel
{
namespace
{

class IWidget : public QelUnknown
{
public:
    static constexpr InterfaceID kIID{0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
    virtual int GetValue() = 0;
};

class IGadget : public QelUnknown
{
public:
    // Differs from the identifier of IWidget only in the last byte, 9 instead of 8, so a match has
    // to look at the whole value.
    static constexpr InterfaceID kIID{0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 9}};
    virtual int Twice() = 0;
};

class ISprocket : public QelUnknown
{
public:
    // Differs from the identifier of IWidget only in the third number. Widget does not answer to
    // it, which gives the tests a conversion that must fail.
    static constexpr InterfaceID kIID{0x1A2B3C4D, 0x0001, 0x0003, {1, 2, 3, 4, 5, 6, 7, 8}};
};

// Two interfaces on one object, so their sub-object pointers differ; counted
// by hand. With inAnswersUnknown false it refuses QelUnknown, as a broken
// object might.
class Widget final : public IWidget, public IGadget
{
public:
    explicit Widget(bool inAnswersUnknown = true) : mAnswersUnknown(inAnswersUnknown) {}

    // One override serves both base interfaces, so references held through either of them share a
    // single count.
    void AddRef() override { ++mCount; }
    void Release() override
    {
        // The decrement and the test use one atomic result, so exactly one caller sees zero. No
        // member may be touched after the delete.
        if (--mCount == 0)
        {
            delete this;
        }
    }
    int QueryInterface(const InterfaceID& inID, void** outObject) override
    {
        *outObject = nullptr;
        // QelUnknown is answered with the IWidget part whichever interface the question came
        // through. Two queries on one object therefore give the same address, which comparing by
        // identity relies on.
        if (inID == IWidget::kIID || (mAnswersUnknown && inID == QelUnknown::kIID))
        {
            *outObject = static_cast<IWidget*>(this);
        }
        else if (inID == IGadget::kIID)
        {
            *outObject = static_cast<IGadget*>(this);
        }
        if (*outObject == nullptr)
        {
            return -1;
        }
        // This count belongs to the caller, who must release it. A refused query returns earlier
        // with a null pointer and adds nothing.
        AddRef();
        return 0;
    }
    int GetValue() override { return 21; }
    int Twice() override { return 42; }

    int GetCount() const { return mCount; }

private:
    // Private, so a Widget cannot live on the stack or be deleted from outside; it goes only
    // through Release.
    ~Widget() override = default;
    // Starts at 0, so a new Widget has no owner until the first reference raises the count to 1.
    std::atomic<int> mCount{0};
    const bool mAnswersUnknown;
};

TEST(InterfaceRefTest, EmptyReferenceRaisesNullInterfaceException)
{
    InterfaceRef<IWidget> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.Get(), nullptr);
    try
    {
        // The arrow operator raises before GetValue is reached.
        empty->GetValue();
        FAIL() << "no exception";
    }
    catch (const Exception& e)
    {
        // Caught as the base class and then cast, which shows that callers who handle only
        // Exception receive it too.
        const auto* null = dynamic_cast<const NullInterfaceException*>(&e);
        ASSERT_NE(null, nullptr);
        // Which interface, where, and the plain text after.
        // The test's interface lives in an anonymous namespace, which the
        // name keeps.
        EXPECT_EQ(null->GetInterface(), "(anonymous namespace)::IWidget");
        EXPECT_EQ(std::string(e.what()),
                  "Vorel: null interface: " + null->GetInterface() +
                      " in a dereference of an empty InterfaceRef. A NULL interface pointer "
                      "has been dereferenced.");
    }
    EXPECT_THROW(*empty, NullInterfaceException);
    ObjectPtr<AtomicValue> none;
    try
    {
        none->Get();
        FAIL() << "no exception";
    }
    catch (const NullInterfaceException& e)
    {
        // The Qel namespace is left out of the name, as it was for IWidget above.
        EXPECT_EQ(e.GetInterface(), "AtomicValue");
        EXPECT_EQ(e.GetWhere(), "a dereference of an empty ObjectPtr");
    }
    EXPECT_STREQ(NullInterfaceException().what(), "A NULL interface pointer has been dereferenced.");
    // With an empty second argument the "in ..." part disappears and the full stop follows the
    // interface name directly.
    EXPECT_STREQ(NullInterfaceException("IAudioFilter", "").what(),
                 "Vorel: null interface: IAudioFilter. A NULL interface pointer has been dereferenced.");
}

TEST(InterfaceRefTest, CopiesCountAndAttachDetachDoNot)
{
    Widget* widget = new Widget();
    {
        InterfaceRef<IWidget> first(widget);
        EXPECT_EQ(widget->GetCount(), 1);
        InterfaceRef<IWidget> second = first;
        EXPECT_EQ(widget->GetCount(), 2);
        // A move hands the count over: it stays at 2, now held by first and moved, and second is
        // left empty.
        InterfaceRef<IWidget> moved = std::move(second);
        EXPECT_EQ(widget->GetCount(), 2);
        EXPECT_FALSE(second);
        moved.Reset();
        EXPECT_EQ(widget->GetCount(), 1);
        // Detach empties the reference without releasing, so the count of 1 is now owed by raw.
        // Attach takes over that same count without adding another.
        IWidget* raw = first.Detach();
        EXPECT_EQ(widget->GetCount(), 1);
        InterfaceRef<IWidget> attached = InterfaceRef<IWidget>::Attach(raw);
        EXPECT_EQ(widget->GetCount(), 1);
        EXPECT_EQ(attached->GetValue(), 21);
        // Raises the count to 2. When attached ends with the scope it falls to 1; without this
        // call the object would be deleted and the check below would read freed memory.
        widget->AddRef(); // keep it alive past the scope
    }
    EXPECT_EQ(widget->GetCount(), 1);
    widget->Release();
}

TEST(InterfaceRefTest, ConversionQueriesTheTargetIdentifier)
{
    InterfaceRef<IWidget> widget(new Widget());
    const InterfaceRef<IGadget> gadget(widget);
    ASSERT_TRUE(gadget);
    EXPECT_EQ(gadget->Twice(), 42);
    EXPECT_NE(static_cast<void*>(gadget.Get()), static_cast<void*>(widget.Get()));
    // One count each for widget and gadget. The downcast is valid because the object is known to
    // be a Widget.
    EXPECT_EQ(static_cast<Widget*>(widget.Get())->GetCount(), 2);

    const InterfaceRef<ISprocket> sprocket(widget);
    EXPECT_FALSE(sprocket);
    EXPECT_EQ(static_cast<Widget*>(widget.Get())->GetCount(), 2);
    // Converting an empty reference gives another empty one and does not raise, unlike
    // dereferencing it.
    const InterfaceRef<IGadget> fromEmpty{InterfaceRef<IWidget>()};
    EXPECT_FALSE(fromEmpty);
}

TEST(InterfaceRefTest, EqualityGoesThroughQelUnknown)
{
    InterfaceRef<IWidget> widget(new Widget());
    const InterfaceRef<IGadget> sameObject(widget);
    const InterfaceRef<IWidget> otherObject(new Widget());
    const InterfaceRef<IGadget> empty;

    EXPECT_TRUE(widget == sameObject); // different sub-object pointers
    EXPECT_FALSE(widget != sameObject);
    EXPECT_TRUE(widget != otherObject);
    EXPECT_TRUE(widget != empty);
    // Two empty references are equal even when their interface types differ.
    EXPECT_TRUE(empty == InterfaceRef<IWidget>());
    EXPECT_EQ(static_cast<Widget*>(widget.Get())->GetCount(), 2); // identity references released

    // Ordering compares the held pointers without conversion.
    EXPECT_NE(widget < otherObject, otherObject < widget);
    EXPECT_FALSE(widget < widget);
}

TEST(InterfaceRefTest, ComparingAnObjectWithoutQelUnknownRaises)
{
    const InterfaceRef<IWidget> broken(new Widget(false));
    const InterfaceRef<IWidget> fine(new Widget());
    // The second round compares broken with itself. Even the same pointer on both sides must
    // raise, so equality may not take a shortcut on matching addresses.
    for (const InterfaceRef<IWidget>* other : {&fine, &broken})
    {
        try
        {
            (void)(broken == *other);
            FAIL() << "no exception";
        }
        catch (const IllegalComparisonException& e)
        {
            EXPECT_STREQ(e.what(),
                         "A comparison of two refs has failed because we are unable to convert one of "
                         "them to QelUnknown.");
        }
    }
    EXPECT_THROW((void)(fine == broken), IllegalComparisonException);
    // An empty reference on the other side does not spare the object the question, so this raises
    // as well.
    EXPECT_THROW((void)(broken == InterfaceRef<IGadget>()), IllegalComparisonException);
}

TEST(InterfaceRefTest, ObjectPtrSharesOneCountAndDeletesAtTheLastOwner)
{
    struct Tracked
    {
        explicit Tracked(int& ioDeleted) : mDeleted(ioDeleted) {}
        ~Tracked() { ++mDeleted; }
        // Refers to a counter outside the object, because the test reads it after the object is
        // gone.
        int& mDeleted;
    };
    int deleted = 0;
    {
        ObjectPtr<Tracked> first(new Tracked(deleted));
        ObjectPtr<Tracked> second = first;
        EXPECT_TRUE(first == second);
        first.Reset();
        EXPECT_EQ(deleted, 0);
        ObjectPtr<Tracked> third;
        third = second;
        // Drops one of two owners. third is now the last one, and the object lives until the scope
        // ends.
        second = ObjectPtr<Tracked>();
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);

    ObjectPtr<AtomicValue> mute(new AtomicValue(0));
    EXPECT_EQ(mute->Set(1), 0);
    EXPECT_EQ(mute->Get(), 1);
    // CompareAndSwap returns the value it found. Here it finds 1 and stores 5; the next call
    // expects 1, finds 5, returns that and stores nothing.
    EXPECT_EQ(mute->CompareAndSwap(1, 5), 1);
    EXPECT_EQ(mute->CompareAndSwap(1, 7), 5);
    EXPECT_EQ(mute->Get(), 5);
}

} // namespace
} // namespace Qel
