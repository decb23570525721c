// A library built with every symbol visible, to show that the export check
// rejects what lies outside the public API and keeps what lies inside it.

namespace VL
{
void PublicCall() {}

namespace Detail
{
void InternalCall() {}
} // namespace Detail

class Holder
{
public:
    struct Impl
    {
        static void Run();
    };
    static void Touch();
};
void Holder::Impl::Run() {}
void Holder::Touch() {}
} // namespace VL

namespace Elsewhere
{
void ForeignCall() {}
} // namespace Elsewhere
