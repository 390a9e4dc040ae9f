/*
 * Runs a store on a small model of owned and shared records, to pin down three things: the order
 * of records whose sort values are equal, how far a deletion spreads, and what a store-level copy
 * writes. The tests build records in `context` and, except where they probe unsaved records, save
 * them before they act. What the store then holds is mostly read through newly made contexts,
 * which do not show the unsaved changes of `context`. Triggers installed over a second SQLite
 * connection make a chosen statement fail, to show that a failed batch delete or copy leaves the
 * stored counts as they were.
 */
#include <sqlite3.h>

#include "platform/persistence/FetchedResultsController.h"
#include "platform/persistence/StoreSchema.h"
#include "tests/platform/persistence/PersistenceFixture.h"

namespace persistencetest {
namespace {

// A node owns its run (Cascade), the run its steps (Cascade) but not its notes; tags are shared.
const char* kCascadeModel = R"({"name": "Cascade", "entities": [
  {"name": "Node", "attributes": [{"name": "name", "type": "String"}, {"name": "index", "type": "Integer64"}],
   "relationships": [{"name": "run", "destination": "Run", "inverse": "node", "deleteRule": "Cascade"},
                     {"name": "tags", "destination": "Tag", "inverse": "nodes", "toMany": true}]},
  {"name": "Run", "attributes": [{"name": "label", "type": "String"}],
   "relationships": [{"name": "node", "destination": "Node", "inverse": "run"},
                     {"name": "steps", "destination": "Step", "inverse": "run", "toMany": true, "ordered": true,
                      "deleteRule": "Cascade"},
                     {"name": "notes", "destination": "Note", "inverse": "run", "toMany": true, "ordered": true}]},
  {"name": "Step", "attributes": [{"name": "value", "type": "Integer64"}],
   "relationships": [{"name": "run", "destination": "Run", "inverse": "steps"}]},
  {"name": "Note", "attributes": [{"name": "text", "type": "String"}],
   "relationships": [{"name": "run", "destination": "Run", "inverse": "notes"}]},
  {"name": "Tag", "attributes": [{"name": "name", "type": "String"}],
   "relationships": [{"name": "nodes", "destination": "Node", "inverse": "tags", "toMany": true}]}
]})";

// Sets up its own model and file instead of calling the base SetUp, as the tests need Cascade
// rules next to relationships without one. tree() gives a record graph with both kinds, count()
// looks at the store, and refuse() makes it fail on demand.
class CopyDeleteOrderTest : public StoreTest {
protected:
    // The order matters: openCoordinator() takes no arguments, so model and path have to be in
    // place before it, and the context comes last.
    void SetUp() override {
        model = p::ObjectModel::fromJson(kCascadeModel).value();
        path = root.path() / "cascade.sqlite";
        coordinator = openCoordinator();
        context = newContext();
    }
    // A node with a run of two steps (values 1 and 2) and one note, tagged "t".
    std::shared_ptr<p::ManagedObject> tree(const std::string& name) {
        // The two steps are added in the order 1, 2, which the copy test later expects back from
        // the ordered relationship. Nothing is saved here, so a caller that wants the tree in the
        // store has to save `context` itself.
        auto n = node(context, name);
        auto run = context->insertNewObject("Run");
        run->setValue("label", "run of " + name);
        n->setObject("run", run);
        for (int v : {1, 2}) {
            auto step = context->insertNewObject("Step");
            step->setValue("value", v);
            run->addObject("steps", step);
        }
        auto note = context->insertNewObject("Note");
        note->setValue("text", "note of " + name);
        run->addObject("notes", note);
        auto tag = context->insertNewObject("Tag");
        tag->setValue("name", "t");
        n->addObject("tags", tag);
        return n;
    }
    // Counts in a context made for this one call, so the answer is what has been stored: pending
    // inserts, edits and deletions of `context` do not enter into it.
    std::uint64_t count(const char* entity, const char* format = "TRUEPREDICATE") {
        p::FetchRequest r(entity);
        r.predicate = p::Predicate::parse(format).value();
        return newContext()->countForFetchRequest(r).value();
    }
    // A trigger that makes the store refuse a statement ("INSERT" or "DELETE") on `entity`.
    void refuse(const char* statement, const char* entity) {
        // The trigger is part of the database file, so it outlives this connection and stays until
        // it is dropped. Its name is fixed: a second call on the same file fails unless the first
        // trigger was dropped. RAISE(ABORT) undoes the statement that fired it but leaves the
        // surrounding transaction open, so earlier statements disappear only if the coordinator
        // rolls back. A failed ASSERT_TRUE leaves just this function, not the calling test.
        auto db = p::sqlite::Connection::open(path.string()).value();
        auto table = p::tableName(*model->entityNamed(entity));
        ASSERT_TRUE(db->exec(std::string("CREATE TRIGGER refuse BEFORE ") + statement + " ON " + table +
                             " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
};

// All four nodes have index 1, so the sort descriptor cannot separate them and the order of
// creation has to. The names are out of alphabetical order, so a list that happened to come back
// by name would fail.
TEST_F(CopyDeleteOrderTest, FetchesPutTheOlderOfEqualSortValuesFirst) {
    for (const char* name : {"b", "a", "c"}) node(context, name, 1);
    ASSERT_TRUE(succeeded(context->save()));
    // The unsaved node is the youngest, so the context that made it lists it last; the new context
    // does not list it at all.
    node(context, "unsaved", 1);
    for (auto& ctx : {context, newContext()}) {
        p::FetchRequest r("Node");
        r.sortDescriptors = {{"index", true}};
        auto expected = ctx == context ? std::vector<std::string>{"b", "a", "c", "unsaved"}
                                       : std::vector<std::string>{"b", "a", "c"};
        EXPECT_EQ(names(ctx->executeFetchRequest(r).value()), expected);
    }
}

// Notes each insertion as name and row, such as "G@1". The target path is read without a check
// because that happens for insertions alone, which have a row to go to.
struct Recorder : p::FetchedResultsControllerDelegate {
    void controllerDidChangeObject(p::FetchedResultsController&, const std::shared_ptr<p::ManagedObject>& object,
                                   std::optional<p::IndexPath>, p::FetchedResultsChangeType type,
                                   std::optional<p::IndexPath> to) override {
        if (type == p::FetchedResultsChangeType::Insert)
            inserts.push_back(object->value("name").textOr("?") + "@" + std::to_string(to->row));
    }
    std::vector<std::string> inserts;
};

// The controller treats ties differently from the fetch test above: a newcomer goes before the
// equals already listed, where a fetch would put the younger record after them.
TEST_F(CopyDeleteOrderTest, ControllerPutsANewRecordFirstAmongEqualsAndKeepsTheOrderOfThoseItHolds) {
    node(context, "root", 0);
    node(context, "A", 1);
    node(context, "B", 2);
    ASSERT_TRUE(succeeded(context->save()));
    p::FetchRequest r("Node");
    r.sortDescriptors = {{"index", true}};
    auto controller = p::FetchedResultsController::make(r, context);
    ASSERT_TRUE(succeeded(controller->performFetch()));
    auto recorder = std::make_shared<Recorder>();
    controller->setDelegate(recorder);

    node(context, "G", 1);  // a new group saved at index 1 belongs right after the root
    ASSERT_TRUE(succeeded(context->save()));
    // G and A both have index 1 and A is older, yet G takes row 1 and A moves on to row 2.
    EXPECT_EQ(names(controller->fetchedObjects()), (std::vector<std::string>{"root", "G", "A", "B"}));
    EXPECT_EQ(recorder->inserts, std::vector<std::string>{"G@1"});

    // Another context saves a node at index 1 too: it comes first, G and A keep their order.
    auto other = newContext();
    auto h = node(other, "H", 1);
    ASSERT_TRUE(succeeded(other->save()));
    // The merge is called directly with a hand-built notification that names the inserted record
    // by URI, so the result can be checked at once without running a queue.
    context->mergeChangesFromContextDidSaveNotification(
        {p::kContextDidSaveNotification,
         other.get(),
         {{"inserted", Value(coordinator->urisForObjectIDs({h->objectID()}))}}});
    // H takes row 1 as G did before it. G stays ahead of A, so the merge did not sort the listed
    // equals again by age.
    EXPECT_EQ(names(controller->fetchedObjects()), (std::vector<std::string>{"root", "H", "G", "A", "B"}));
    EXPECT_EQ(recorder->inserts, (std::vector<std::string>{"G@1", "H@1"}));
}

// The second tree shows that the deletion stops at the borders of x's tree. Two trees hold 2
// nodes, 2 runs and 4 steps; without x, 1, 1 and 2 remain.
TEST_F(CopyDeleteOrderTest, DeletingARecordTakesWhatItsCascadeRelationshipsHold) {
    auto n = tree("x");
    tree("y");
    ASSERT_TRUE(succeeded(context->save()));
    context->deleteObject(n);
    ASSERT_TRUE(succeeded(context->save()));
    EXPECT_EQ(count("Node"), 1u);
    EXPECT_EQ(count("Run"), 1u);
    EXPECT_EQ(count("Step"), 2u);
    // Notes and tags are not owned: they stay, the note without its run.
    EXPECT_EQ(count("Note"), 2u);
    // Just the note of x matches, as its link was cut when the run went; the note of y still has
    // its run.
    EXPECT_EQ(count("Note", "run == nil"), 1u);
    EXPECT_EQ(count("Tag"), 2u);
}

// Two requests select different parts of one tree: the node, whose run and steps follow by
// Cascade, and the note, which no rule would take along. The same pair is run twice, first against
// a trigger that refuses it and then without.
TEST_F(CopyDeleteOrderTest, BatchDeleteOfSeveralRequestsFollowsCascadeInOneTransaction) {
    auto x = tree("x");
    tree("y");
    ASSERT_TRUE(succeeded(context->save()));
    p::FetchRequest nodes("Node"), notes("Note");
    nodes.predicate = p::Predicate::parse("name == 'x'").value();
    // Selected before anything is deleted: the note is still found through its run's node.
    notes.predicate = p::Predicate::parse("run.node.name == 'x'").value();

    {
        // Deleting a note now fails, so whatever the batch deleted before reaching it has to come
        // back.
        refuse("DELETE", "Note");
        auto refused = coordinator->batchDelete(std::vector<p::FetchRequest>{nodes, notes});
        EXPECT_FALSE(refused.ok());
        // The full counts of two trees are expected: 4 steps, since each run has two, and 2 of
        // each other entity.
        for (const char* entity : {"Node", "Run", "Step", "Note", "Tag"})
            EXPECT_EQ(count(entity), entity == std::string("Step") ? 4u : 2u) << entity;
        // The trigger has to go before the second attempt, which would otherwise be refused in the
        // same way.
        auto db = p::sqlite::Connection::open(path.string()).value();
        ASSERT_TRUE(db->exec("DROP TRIGGER refuse"));
    }

    auto deleted = coordinator->batchDelete(std::vector<p::FetchRequest>{nodes, notes});
    ASSERT_TRUE(succeeded(deleted));
    ASSERT_EQ(deleted.value().size(), 5u);  // node, note, run, two steps
    // The node comes first in the answer, as the record its first request selected.
    EXPECT_EQ(deleted.value()[0], x->objectID());
    EXPECT_EQ(count("Node"), 1u);
    EXPECT_EQ(count("Run"), 1u);
    EXPECT_EQ(count("Step"), 2u);
    // Here x's note is gone as well, unlike after deleteObject() above, because the second request
    // selected it.
    EXPECT_EQ(count("Note"), 1u);
    EXPECT_EQ(count("Tag"), 2u);
    // A total of one run would not tell which one is left; this shows that it is y's, still linked
    // to its node.
    EXPECT_EQ(count("Run", "node.name == 'y'"), 1u);
}

// Changes a copy in each way StoreCopy offers here: by entity, by attribute of the source and by
// single record. It then checks the copy, the source and the context separately.
TEST_F(CopyDeleteOrderTest, StoreLevelCopyWritesTheWalkWithUnsavedValuesAndAnnouncesIt) {
    auto n = tree("n");
    ASSERT_TRUE(succeeded(context->save()));
    n->setValue("name", "renamed");  // not saved: the copy still takes it
    // Made before the copy is written, this context still finds the copied records by their
    // identifiers afterwards.
    auto fresh = newContext();
    std::vector<std::string> announced;
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    // Listens for notifications sent by `context` alone. The callback writes to `announced`, which
    // is declared before the token and so is destroyed after it.
    platform::foundation::ObserverToken token(
        center, center.addObserver(p::kContextDidSaveNotification, context.get(), [&](const auto& note) {
            for (auto& uri : *note.userInfo.at("inserted").array()) announced.push_back(*uri.text());
        }));

    p::StoreCopy copy;
    copy.sources = {n->objectID()};
    // The walk passes over notes and tags. The inverse links back to the node and the run pass the
    // filter, yet each record is copied once: 4 announced, not more.
    copy.follows = [](const p::RelationshipDescription& rel) { return rel.name != "notes" && rel.name != "tags"; };
    copy.values["Run"] = {{"label", Value("copied run")}};
    // This and the next line both set index. The copy is expected to hold 7, so a value given for
    // one record wins over a value taken from a source attribute.
    copy.copiedValues["Node"] = {{"index", "index"}};
    copy.recordValues[n->objectID()] = {{"index", Value(7)}};
    auto copied = context->copyIntoStore(copy);
    ASSERT_TRUE(succeeded(copied));
    // The answer has an entry per source, not per record written: 1 here, although 4 records were
    // announced.
    ASSERT_EQ(copied.value().size(), 1u);
    EXPECT_EQ(announced.size(), 4u);  // node, run, two steps

    auto copyNode = fresh->existingObjectWithID(copied.value()[0]).value();
    EXPECT_EQ(copyNode->value("name"), Value("renamed"));
    EXPECT_EQ(copyNode->value("index"), Value(7));
    auto run = copyNode->object("run");
    ASSERT_TRUE(run);
    // The copied node must own a run of its own; sharing the source's run would let a Cascade
    // deletion of one node take the other's run.
    EXPECT_NE(run->objectID(), n->object("run")->objectID());
    EXPECT_EQ(run->value("label"), Value("copied run"));
    std::vector<Value> values;
    for (auto& s : run->objects("steps")) values.push_back(s->value("value"));
    EXPECT_EQ(values, (std::vector<Value>{Value(1), Value(2)}));
    EXPECT_TRUE(run->objects("notes").empty());
    EXPECT_TRUE(copyNode->objects("tags").empty());
    // The source is as it was in the store; its rename is still this context's unsaved change.
    EXPECT_EQ(fresh->existingObjectWithID(n->objectID()).value()->value("name"), Value("n"));
    EXPECT_EQ(count("Note"), 1u);
    EXPECT_EQ(count("Tag"), 1u);
    // The copy neither saved nor dropped the pending rename, so the context still has something to
    // save.
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(n->objects("tags").size(), 1u);
}

// The context and the store disagree about the run when the copy is made: the store has steps 1
// and 2, the context has 2 and 3.
TEST_F(CopyDeleteOrderTest, StoreLevelCopyTakesUnsavedLinksAndNewRecords) {
    auto n = tree("n");
    ASSERT_TRUE(succeeded(context->save()));
    // Unsaved: a third step, the first step gone, the run relabelled.
    auto run = n->object("run");
    auto step = context->insertNewObject("Step");
    step->setValue("value", 3);
    run->addObject("steps", step);
    context->deleteObject(run->objects("steps").front());
    run->setValue("label", "relabelled");
    p::StoreCopy copy;
    copy.sources = {n->objectID()};
    copy.follows = [](const p::RelationshipDescription& rel) { return rel.name != "notes" && rel.name != "tags"; };
    // This value is given by entity, so it applies to the copy of the saved step and to that of
    // the unsaved one alike; both end up as 9.
    copy.values["Step"] = {{"value", Value(9)}};
    auto copied = context->copyIntoStore(copy);
    ASSERT_TRUE(succeeded(copied));
    auto fresh = newContext();
    auto copyRun = fresh->existingObjectWithID(copied.value()[0]).value()->object("run");
    ASSERT_TRUE(copyRun);
    EXPECT_EQ(copyRun->value("label"), Value("relabelled"));
    std::vector<Value> values;
    for (auto& s : copyRun->objects("steps")) values.push_back(s->value("value"));
    EXPECT_EQ(values, (std::vector<Value>{Value(9), Value(9)}));
    EXPECT_EQ(count("Step"), 4u);  // the source's two, still stored, and the copy's two
    // The new step, the deleted step and the label are still pending: the copy read them without
    // saving them.
    EXPECT_TRUE(context->hasChanges());
}

// The refusal comes from inside the store while steps are being inserted, so records of the tree
// written earlier in the copy must not stay behind.
TEST_F(CopyDeleteOrderTest, StoreLevelCopyThatCannotBeStoredStoresNothing) {
    auto n = tree("n");
    ASSERT_TRUE(succeeded(context->save()));
    refuse("INSERT", "Step");
    bool announced = false;
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    platform::foundation::ObserverToken token(center, center.addObserver(p::kContextDidSaveNotification, context.get(),
                                                                         [&](const auto&) { announced = true; }));
    p::StoreCopy copy;
    copy.sources = {n->objectID()};
    EXPECT_FALSE(context->copyIntoStore(copy).ok());
    // No save notification may go out for a copy that failed, or listeners would look for records
    // that do not exist.
    EXPECT_FALSE(announced);
    for (const char* entity : {"Node", "Run", "Note", "Tag"}) EXPECT_EQ(count(entity), 1u) << entity;
    EXPECT_EQ(count("Step"), 2u);
    // A record that is not in the store is refused.
    auto other = newContext();
    // This node exists in another context but was never saved, so its identifier leads to nothing
    // in the store.
    copy.sources = {node(other, "stranger")->objectID()};
    EXPECT_FALSE(context->copyIntoStore(copy).ok());
}

TEST_F(CopyDeleteOrderTest, StoreLevelCopyOfManySourcesKeepsTheirOrderAndRefusesAMissingOne) {
    // More sources than one statement lists (several blocks, the last one short), values of their
    // own for many copies, two entities interleaved, one source given twice.
    constexpr int kEach = 601;
    std::vector<std::shared_ptr<p::ManagedObject>> nodes, steps;
    for (int i = 0; i < kEach; ++i) {
        nodes.push_back(node(context, "n" + std::to_string(i)));
        steps.push_back(context->insertNewObject("Step"));
        steps.back()->setValue("value", i);
    }
    ASSERT_TRUE(succeeded(context->save()));
    p::StoreCopy copy;
    copy.follows = [](const p::RelationshipDescription&) { return false; };
    // Nodes go in rising order and steps in falling order, so the list begins with node 0, step
    // 600, node 1, step 599. Even positions hold nodes and odd ones steps, which the checks below
    // rely on.
    for (int i = 0; i < kEach; ++i) {
        copy.sources.push_back(nodes[static_cast<std::size_t>(i)]->objectID());
        copy.sources.push_back(steps[static_cast<std::size_t>(kEach - 1 - i)]->objectID());
    }
    // Node 3 already stands at position 6, as node i is at 2 * i. With this repeat there are 1203
    // sources for 1202 different records.
    copy.sources.push_back(nodes[3]->objectID());
    // Values of their own for every node's copy, and a name for every third.
    for (int i = 0; i < kEach; ++i) {
        auto& own = copy.recordValues[nodes[static_cast<std::size_t>(i)]->objectID()];
        own["index"] = Value(1000 + i);
        if (i % 3 == 0) own["name"] = Value("copy " + std::to_string(i));
    }
    auto copied = context->copyIntoStore(copy);
    ASSERT_TRUE(succeeded(copied));
    const auto& made = copied.value();
    // The answer runs parallel to the sources, repeat included, so made[k] is the copy of
    // sources[k].
    ASSERT_EQ(made.size(), copy.sources.size());
    EXPECT_EQ(made.back(), made[6]);  // given twice, copied once
    EXPECT_EQ(count("Node"), 2u * kEach);
    EXPECT_EQ(count("Step"), 2u * kEach);
    auto fresh = newContext();
    // The bound leaves out the last entry, the repeated node 3: its position 1202 would give 601
    // below, which is not its number.
    for (std::size_t k = 0; k + 1 < made.size(); ++k) {
        auto twin = fresh->existingObjectWithID(made[k]).value();
        auto source = fresh->existingObjectWithID(copy.sources[k]).value();
        if (k % 2) {
            EXPECT_EQ(twin->value("value"), source->value("value")) << k;
        } else {
            // Position 6 gives node 3, whose copy has index 1003 and the name "copy 3". Position 8
            // gives node 4, which has no name of its own in recordValues and so keeps "n4".
            const int i = static_cast<int>(k / 2);
            EXPECT_EQ(twin->value("index"), Value(1000 + i)) << k;
            EXPECT_EQ(twin->value("name"), i % 3 ? source->value("name") : Value("copy " + std::to_string(i))) << k;
        }
        // The copies' keys follow the order of their sources, entity by entity.
        if (k >= 2) {
            // The entry two places back is of the same entity. The steps were listed in falling
            // order, yet their copies' keys rise, so keys follow the list and not the age of the
            // sources.
            EXPECT_LT(made[k - 2].pk, made[k].pk) << k;
        }
    }
    // A source no longer in the store, in the last block: refused, nothing stored.
    context->deleteObject(steps[0]);
    ASSERT_TRUE(succeeded(context->save()));
    EXPECT_FALSE(context->copyIntoStore(copy).ok());
    EXPECT_EQ(count("Node"), 2u * kEach);
    // 601 steps and 601 copies, less the one just deleted.
    EXPECT_EQ(count("Step"), 2u * kEach - 1);
}

}  // namespace
}  // namespace persistencetest
