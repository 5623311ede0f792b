#pragma once

// Counts heap allocations made on the calling thread while it is alive, through the test
// program's replacement of the global operator new:
//
//     AllocationCounter scope;
//     module.process (left, right, n);
//     EXPECT_EQ (scope.count(), 0);
//
// Scopes nest; each counts from its own construction.
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    long count() const noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    long start;
};
