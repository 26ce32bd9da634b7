// Model nodes and object creation: call-list patching, objects from nodes,
// node searches, levels of detail, and the object-tree operations that read
// model nodes.
#include "ZevEngine2/PS2/Model.h"

#include "ZevEngine2/Collision.h"
#include "ZevEngine2/light.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/World.h"
#include "ZevEngine2/PS2/MC2/Routines.h"

// Turns the node tree of a loaded model file into a tree of engine objects and answers later
// questions about those objects from the same nodes. GetHierarchy walks sibling and child indices
// recursively, ObjectFromNode makes each object, and AdoptChildren and FixBones then fill in what
// depends on finished children: parent links, radii and bone matrices. Objects keep their file and
// node index, so searches, level-of-detail set-up and shadow marking go back to the file's table
// through them. Patch works on the call lists instead and has to run before they are drawn.
Texture gtex[GTEX_TOTAL];

// ---------------------------------------------------------------------------
// Call lists

const u16 MATERIAL::translate[TOK_COUNT] = {
    mc2Nop / 8,
    mc2Stop / 8,
    mc2SetLocal / 8,
    mc2SetViewport / 8,
    mc2SetGlobals / 8,
    mc2SetBuffers / 8,
    mc2ProcessVerts / 8,
    mc2SetMaterial / 8,
    0,   // tokNewMaterial: markers for the tools, never run
    0,   // tokEndMaterial
    mc2EndPass1 / 8,
    mc2EndPass / 8,
    mc2Giftag / 8,
    mc2GiftagCopy / 8,
    mc2Kick / 8,
    mc2KickFlip / 8,
    mc2Transform / 8,
    mc2TransformCompressed / 8,
    mc2SetUV / 8,
    mc2DoLighting / 8,
    mc2DoLightingFlip / 8,
    mc2DoLightingCompressed / 8,
    mc2DoLightingCompressedFlip / 8,
    mc2DoLightingMult / 8,
    mc2DoLightingMultFlip / 8,
    mc2DoLightingCompressedMult / 8,
    mc2DoLightingCompressedMultFlip / 8,
    mc2DoLightingPreLit / 8,
    mc2DoLightingPreLitFlip / 8,
    mc2DoLightingCompressedPreLit / 8,
    mc2DoLightingCompressedPreLitFlip / 8,
    mc2CopyColour / 8,
    mc2FillColour / 8,
    mc2BFCull / 8,
    mc2TransformUV / 8,
    mc2UnpackNormals / 8,
    mc2Reflection / 8,
    mc2Refraction / 8,
    mc2Skin / 8,
    mc2RandomClamp / 8,
    mc2AlphaReg / 8,
    mc2BFCullSwap / 8,
};

// After a run the giftag tokens are gone, so a second run would no longer skip their data and
// could rewrite data words that happen to have the flag bit set.
void MATERIAL::Patch() const
{
    for (int q = 0; q < callListNumQw; q++)
    {
        u16* w = Words(q);
        u16 tok = w[6];
        if (!(tok & TOK_FLAG))
            continue;
        // Taken before w[6] is overwritten, as the token is needed to recognise a giftag. With
        // w[0] = 0x8003 at q = 5 the skip is 3, so quadwords 6 to 8 pass as data and the loop goes
        // on at 9.
        int skip = (tok == tokGiftag || tok == tokGiftagCopy) ? (w[0] & 0x7FFF) : 0;
        // The loader has refused files with other tokens; a word outside the
        // table is left alone rather than read past it.
        if (tok >= tokNop && tok <= tokLast)
            w[6] = translate[tok - tokNop];
        q += skip;
    }
}

float MODEL::Radius() const
{
    // Measured from the model's origin, not the sphere's centre: a sphere of radius 2 whose centre
    // lies 3 away gives 5, which holds however the object turns.
    return Length(VectorXYZ(sphere.v)) + sphere[3];
}

Matrix NODE::GetMatrix() const
{
    Matrix m = RotMatrix(VectorXYZ(ang[0], ang[1], ang[2]));
    m.w = Vector(pos[0], pos[1], pos[2], 1.0f);
    return m;
}

// ---------------------------------------------------------------------------
// Geometry and levels of detail

GEOMETRY::GEOMETRY(const MDLFILE* mf, int i) : GEOMETRY0(i)
{
    radius = mf->models[i]->Radius();
    // Drawing reads through pparams, which starts out at this geometry's own zeroed bytes: tint
    // set 0 and texture choice 0.
    pparams = params;
    memset(params, 0, sizeof params);
}

GEOMETRY0::~GEOMETRY0()
{
    DeleteLowRes();
}

void GEOMETRY0::DeleteLowRes()
{
    // The link is cleared before the delete. A level that points at itself is not deleted here,
    // which also ends the recursion through the destructors.
    GEOMETRY0* g = lowresgeom;
    lowresgeom = nullptr;
    if (g != nullptr && g != this)
        delete g;   // and, through its destructor, the levels below it
}

// Level nodes are nested, each one a child of the level before it, so the search restarts from the
// node just found. Without distances in the nodes, a model of radius 2 switches at 20, 40, 80; one
// of radius 6 at 30, 60, 120.
void GEOMETRY::SetLowRes(MDLFILE* mf, int nodeIndex, float overrideDist)
{
    DeleteLowRes();
    float r = mf->models[index]->Radius();
    float d = overrideDist != 0.0f ? overrideDist : (r < 4.6875f ? r * 10.0f : r * 5.0f);
    int own = mf->nodes[nodeIndex].Model();
    GEOMETRY0* g = this;
    int i = nodeIndex;
    while ((i = mf->FindSpecialIndex(i, NODETYPE_LOD)) != 0)
    {
        const NODE& level = mf->nodes[i];
        int m = level.Model();
        GEOMETRY0* next = nullptr;   // beyond a level without a model nothing is drawn
        // A level naming the starting node's own model links the current level to itself, which
        // GetLowRes takes as no end to its range.
        if (m < MDL_NOGEOM)
            next = m == own ? g : new GEOMETRY0(m);
        // The distance is stored in the level being left, not in the new one: it is the depth up
        // to which g is drawn. The newest level keeps 0, no limit, unless another level node
        // follows.
        g->lowresgeom = next;
        g->lowresdist = level.extra != 0 ? (float)level.extra : d;
        d *= 2.0f;   // the default doubles whether or not it was used
        if (next == nullptr)
            break;
        g = next;
    }
}

GEOMETRY0* GEOMETRY::GetLowRes(float depth)
{
    GEOMETRY0* g = this;
    // A depth equal to the limit still gets the nearer level. With limits 20 and 40 and a last
    // level of limit 0, depth 20 gives the first level, 30 the second and 50 the third.
    while (g->lowresdist != 0.0f && g->lowresdist < depth)
    {
        GEOMETRY0* next = g->lowresgeom;
        if (next == g)
            break;   // the same model goes on at any depth
        if (next == nullptr)
            return nullptr;
        g = next;
    }
    return g;
}

void DeleteGeometry(GEOMETRY* geom)
{
    delete geom;
}

float GetGeometryRadius(const GEOMETRY* geom)
{
    return geom->Radius();
}

void SetTintSet(Object* obj, int set, bool firstLevel)
{
    // The recursion passes false, so all children of obj are reached even when firstLevel keeps
    // obj's own siblings out.
    for (Object* o = obj; o != nullptr; o = firstLevel ? nullptr : o->sibling)
    {
        if (o->geom != nullptr)
            o->geom->params[0] = (u8)set;
        SetTintSet(o->child, set, false);
    }
}


// ---------------------------------------------------------------------------
// Objects from nodes

namespace {

float CollisionRadiusOf(const MDLFILE* mf, u16 collision)
{
    // No collision counts as radius 0, which leaves the callers' std::max unchanged.
    return collision != 0xFFFF ? CalcCollisionRadius(mf->GetCollision(collision)) : 0.0f;
}

// The node's built-in animation for obj, as GetHierarchy and GetHierarchyTo
// give it.
BlendAnimation* NodeAnimation(const MDLFILE* mf, Object* obj, const NODE& node, u32 flags)
{
    AnimBundle* bundle = nullptr;
    int length = 0, animflags = 0;
    // The node's animation word is used as a table index unchecked; callers first make sure that
    // GetAnimIndex is not negative. Without a table the animation is still made, with a null
    // bundle and length 0.
    if (mf->anmfile != nullptr)
    {
        AnimNode* an = mf->anmfile[node.animation];
        bundle = an->Bundle();
        length = an->length;
        animflags = an->flags;
    }
    return NewBlendAnimation(obj, bundle, flags, length, animflags, (AnimationClock().t >> 8) & 0xFFFF);
}

// Links the children's chain to obj and widens obj's radius over them.
void AdoptChildren(Object* obj, float& radius)
{
    // The builders link only siblings and children, so parents are set here. Each child's radius
    // already covers its own subtree: a child 4 away with radius 1 needs 5.
    for (Object* c = obj->child; c != nullptr; c = c->sibling)
    {
        c->parent = obj;
        radius = std::max(radius, Length(c->mat.GetTrans()) + c->radius);
    }
}

}  // namespace

// size lets a caller reserve room for a larger object; it is raised to what the constructed type
// needs. Lights ignore it, and bones get neither geometry nor a model radius.
Object* MDLFILE::ObjectFromNode(NODE* node, u32 size)
{
    int m = node->Model();
    if (m >= MDL_LIGHT && m <= MDL_LIGHT_LAST)
    {
        LightObject* light = new LightObject;
        if (light != nullptr)
            light->SetUp(node);
        return light;
    }
    if (m == MDL_BONE)
        size = std::max<u32>(size, sizeof(BoneObject));
    size = std::max<u32>(size, sizeof(Object));
    void* p = Object::operator new(size);
    if (p == nullptr)
        return nullptr;
    Object* obj = m == MDL_BONE ? new (p) BoneObject() : new (p) Object();
    obj->mat = node->GetMatrix();
    obj->mdlfile = this;
    float radius = 0.0f;
    if (m == MDL_BONE)
    {
        obj->type = OBJT_BONE;
    }
    else if (int g = NodeGeometry(*node); g >= 0)
    {
        obj->geom = new GEOMETRY(this, g);
        radius = models[g]->Radius();
    }
    if (node->collision != 0xFFFF)
    {
        // The field holds the table index plus one rather than an address, so collision 0 is
        // stored as 1 and null still means none.
        obj->collision = (COLLISION*)(uintptr_t)(node->collision + 1);
        radius = std::max(radius, CollisionRadiusOf(this, node->collision));
    }
    obj->radius = radius;
    return obj;
}

Object* MDLFILE::GetHierarchy(u16 index, u32 size, u32 flags)
{
    if (nodes == nullptr || index >= nNodes)
    {
        TellNoNode(index, "to build");
        return nullptr;
    }
    NODE& node = nodes[index];
    // A node of type 8 to 15 yields no object and its children are not built, but its siblings
    // still are, so one such node does not cut the chain.
    if (node.model & MDL_NOTOBJECT)
    {
        if ((flags & GH_SIBLINGS) && node.sibling != 0xFFFF)
            return GetHierarchy(node.sibling, size, flags);
        return nullptr;
    }
    Object* obj = ObjectFromNode(&node, size);
    if (obj == nullptr)
        return nullptr;
    obj->index = index;
    obj->id = (s16)node.extra;
    if ((flags & GH_ANIMATE) && node.GetAnimIndex() >= 0)
        obj->blendAnim = NodeAnimation(this, obj, node, flags);
    if (flags & GH_NODEMATRIX)
        obj->mat = node.GetMatrix();
    if ((flags & GH_SIBLINGS) && node.sibling != 0xFFFF)
        obj->sibling = GetHierarchy(node.sibling, size, flags);
    if (!(flags & GH_NOCHILDREN) && node.child != 0xFFFF)
    {
        // 0x41 is GH_SIBLINGS with GH_NODEMATRIX: the whole chain of children is built even when
        // the caller wanted no siblings of the root. The caller's size does not apply below this
        // level.
        obj->child = GetHierarchy(node.child, sizeof(Object), (flags | 0x41) & ~GH_RELMOTION);
        AdoptChildren(obj, obj->radius);
    }
    // Needs the finished child tree. The identity start makes the bone matrices relative to the
    // skinned object itself.
    if (obj->geom != nullptr && (models[obj->geom->index]->flags & MDL_SKINNED))
        FixBones(obj->child, Matrix(true));
    return obj;
}

// Gives an existing object the model, collision and children of a node. Its matrix stays unless
// GH_NODEMATRIX is set, and a bad index leaves the object as it was.
Object* MDLFILE::GetHierarchyTo(Object* obj, u16 index, u32 flags)
{
    if (nodes == nullptr || index >= nNodes)
    {
        TellNoNode(index, "to dress an object from");
        return obj;
    }
    NODE& node = nodes[index];
    const int m = NodeGeometry(node);
    if (obj->geom != nullptr)
        DeleteGeometry(obj->geom);
    obj->geom = m >= 0 ? new GEOMETRY(this, m) : nullptr;
    obj->index = index;
    obj->mdlfile = this;
    // The u16 cast does the wrapping: in int arithmetic 0xFFFF + 1 would be 0x10000, a non-null
    // pointer.
    obj->collision = (COLLISION*)(uintptr_t)(u16)(node.collision + 1);   // 0xFFFF + 1: none
    if ((flags & GH_ANIMATE) && node.GetAnimIndex() >= 0)
    {
        if (obj->blendAnim != nullptr)
            DeleteBlendAnimation(obj->blendAnim);
        obj->blendAnim = NodeAnimation(this, obj, node, flags);
    }
    // Summed up in a local, so the radius the object had before does not count.
    float radius = obj->geom != nullptr ? obj->geom->Radius() : 0.0f;
    radius = std::max(radius, CollisionRadiusOf(this, node.collision));
    if (flags & GH_NODEMATRIX)
        obj->mat = node.GetMatrix();
    if ((flags & GH_NOCHILDREN) || node.child == 0xFFFF)
    {
        obj->child = nullptr;
    }
    else
    {
        obj->child = GetHierarchy(node.child, sizeof(Object), (flags | 0x21) & ~GH_RELMOTION);
        AdoptChildren(obj, radius);
    }
    obj->radius = radius;
    return obj;
}

// ---------------------------------------------------------------------------
// Node searches

NODE* MDLFILE::FindNode1(u16 index, u16 model) const
{
    for (u16 i = index; i != 0xFFFF && i < nNodes; i = nodes[i].sibling)
    {
        // Compares the whole word, type bits included: a type 12 node with model 5 is found as
        // 0xC005, not as 5. FindSpecialIndex searches by type alone.
        if (nodes[i].model == model)
            return &nodes[i];
    }
    return nullptr;
}

NODE* MDLFILE::FindNodeById1(u16 index, u16 id) const
{
    for (u16 i = index; i != 0xFFFF && i < nNodes; i = nodes[i].sibling)
    {
        if (nodes[i].extra == id)
            return &nodes[i];
    }
    return nullptr;
}

NODE* MDLFILE::FindNode(const NODE* parent, u16 model) const
{
    return parent != nullptr ? FindNode1(parent->child, model) : nullptr;
}

NODE* MDLFILE::FindNodeById(const NODE* parent, u16 id) const
{
    return parent != nullptr ? FindNodeById1(parent->child, id) : nullptr;
}

int MDLFILE::FindSpecialIndex(int index, int type) const
{
    // 0 means none, so node 0 can never be reported as a match.
    if (nodes == nullptr || index < 0 || index >= nNodes)
        return 0;
    for (u16 i = nodes[index].child; i != 0xFFFF && i < nNodes; i = nodes[i].sibling)
    {
        if (nodes[i].Type() == type)
            return i;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Object-tree operations that read model nodes

void Object::Attach(Object* obj2, NODE* node)
{
    obj2->mat = node->GetMatrix();
    Attach(obj2);
}

void Object::AttachQ(Object* obj2, NODE* node)
{
    obj2->mat = node->GetMatrix();
    AttachQ(obj2);
}

NODE* Object::GetNode() const
{
    if (mdlfile == nullptr || mdlfile->nodes == nullptr || index >= mdlfile->nNodes)
        return nullptr;
    return &mdlfile->nodes[index];
}

NODE* Object::FindNode(int findtype)
{
    NODE* node = GetNode();
    // Searches the file's nodes and not the child objects, so it also finds nodes that were never
    // made into objects.
    return node != nullptr ? mdlfile->FindNode1(node->child, (u16)findtype) : nullptr;
}

NODE* Object::FindNodeById(int findid)
{
    NODE* node = GetNode();
    return node != nullptr ? mdlfile->FindNodeById1(node->child, (u16)findid) : nullptr;
}

// Order is this object, its later siblings with their subtrees, then its own children. The result
// is the object whose node has the match as a child; when it is null, node is null too.
Object* Object::FindNodeHierarchy(int findtype, NODE*& node)
{
    node = FindNode(findtype);
    if (node != nullptr)
        return this;
    if (sibling != nullptr)
    {
        if (Object* found = sibling->FindNodeHierarchy(findtype, node))
            return found;
    }
    return child != nullptr ? child->FindNodeHierarchy(findtype, node) : nullptr;
}

int Object::FindSpecialIndex(int findtype)
{
    return mdlfile != nullptr ? mdlfile->FindSpecialIndex(index, findtype) : 0;
}

// Every object of the tree with a shadow node below it is marked, so the
// children are searched even when their parent has a shadow itself.
bool Object::FindShadows()
{
    bool any = false;
    for (Object* o = this; o != nullptr; o = o->sibling)
    {
        // Evaluated before the object's own test, so a shadow found there cannot short-circuit the
        // search below. Ancestors of an object with a shadow are marked as well.
        bool below = o->child != nullptr && o->child->FindShadows();
        NODE* node = o->GetNode();
        if (below || (node != nullptr && node->GetShadowIndex() != 0))
        {
            o->flags |= OBJF_SHADOW;
            any = true;
        }
    }
    return any;
}

void FixBones(Object* obj, const Matrix& mat)
{
    for (Object* o = obj; o != nullptr; o = o->sibling)
    {
        if (o->type == OBJT_BONE)
        {
            NODE* node = o->GetNode();
            // The node's matrix gives the rest pose even if o->mat has moved since. A bone at x =
            // 2 with a child bone at x = 3 puts the child at 5, and its inverse moves by -5;
            // DrawSkinned multiplies that by the current frame, which cancels to identity at rest.
            Matrix m = (node != nullptr ? node->GetMatrix() : o->mat) * mat;
            static_cast<BoneObject*>(o)->invinitmat = m.Inverse();
            FixBones(o->child, m);
        }
        else if (o->child != nullptr)
        {
            // Bone chains restart below objects that are not bones.
            FixBones(o->child, Matrix(true));
        }
    }
}

Cuboid Object::GetRawBox() const
{
    // The model's box is preferred, then a collision chain that begins with a box, and last a box
    // around the origin made from the radius. The half extents are about the sphere's centre,
    // hence that centre.
    if (geom != nullptr && mdlfile != nullptr)
    {
        const MODEL* m = mdlfile->models[geom->index];
        return Cuboid(m->sphere.Centre(), VectorDir(m->boxextent[0], m->boxextent[1], m->boxextent[2]));
    }
    COLLISION* chain = GetCollision();
    if (chain != nullptr && chain->type == COLL_BOX)
        return ((CollBox*)chain)->box;
    return Cuboid(VectorPos(0.0f, 0.0f, 0.0f), radius);
}

Cuboid Object::GetBox() const
{
    COLLISION* chain = GetCollision();
    // This condition has to match the first two cases of GetRawBox. The radius holds for any
    // rotation, so the last case needs only the world position.
    if ((geom != nullptr && mdlfile != nullptr) || (chain != nullptr && chain->type == COLL_BOX))
        return GetRawBox().GetBox(GetWorldMatrix());
    return Cuboid(GetWorldPos(), radius);
}

bool Object::SetLowresGeom(float fOverrideDist)
{
    if (geom == nullptr || mdlfile == nullptr)
        return false;
    geom->SetLowRes(mdlfile, index, fOverrideDist);
    return true;
}

void Object::SetLowresGeomHierarchy(float fDist)
{
    // The same distance goes to every descendant; 0 lets each model use the default from its own
    // radius. A non-zero extra in a level node wins over both.
    SetLowresGeom(fDist);
    for (Object* c = child; c != nullptr; c = c->sibling)
        c->SetLowresGeomHierarchy(fDist);
}

void Object::SetLowresGeomHierarchy(bool bPropogateParentDist)
{
    SetLowresGeom(0.0f);
    bool propagate = bPropogateParentDist && geom != nullptr && geom->lowresgeom != nullptr;
    for (Object* c = child; c != nullptr; c = c->sibling)
    {
        // The argument's type picks the overload: the float one hands this object's first switch
        // distance to the whole subtree, while false lets each descendant work out its own. Only
        // the object first called can therefore start the propagation.
        if (propagate)
            c->SetLowresGeomHierarchy(geom->lowresdist);
        else
            c->SetLowresGeomHierarchy(false);
    }
}
