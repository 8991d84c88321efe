#!/usr/bin/env python3
"""The cleaner's per-stage table from perf recordings with call graphs, one
column a recording.

    perf record -F 60 --call-graph dwarf,16384 -o run.data qv-clean --quiet IN OUT ...
    perf script -i run.data -F ip,sym > run.script
    perf_stage_table.py [--frequency F] [--tsv] A.script[@F] B.script[@F] ...

A stage's seconds are the samples whose stack holds it (once a sample,
whatever it calls; a row under a parent only where the parent is on the
stack too) over the sampling frequency; the fan-count row is self time.
A recording's own frequency may follow its name after an @ (recordings of
small and large inputs are best sampled at different rates). --tsv prints
the stage's name and its seconds in each recording, tab-separated, in
place of the markdown table."""
import re
import sys

args = sys.argv[1:]
F = 60.0
tsv = False
while args[:1] in (["--frequency"], ["--tsv"]):
    if args[0] == "--tsv":
        tsv = True
        args = args[1:]
    else:
        F = float(args[1])
        args = args[2:]
rows=[("whole program (main)","main",None),
("load (quorvane_cleaner_set_surface_mesh)","quorvane_cleaner_set_surface_mesh",None),
("faces lying on each other, cut (cln_cut_plane_contacts)","cln_cut_plane_contacts",None),
("local defects, detection","Stl_Bool::detectLocalDefaults",None),
("local defects, repairs (fixLocalDefaults, all phases)","Stl_Bool::fixLocalDefaults",None),
("  sound-point lock","(anonymous namespace)::sound_lock::sound_lock","Stl_Bool::fixLocalDefaults"),
("  point bridges, detection","Stl_Bool::detectPointBridges","Stl_Bool::fixLocalDefaults"),
("  domain refloods","Stl_Maillage::refloodDomains","Stl_Bool::fixLocalDefaults"),
("  domain builds","Stl_Maillage::buildDomains","Stl_Bool::fixLocalDefaults"),
("  inner sheets","cln_delete_inner_sheets","Stl_Bool::fixLocalDefaults"),
("  duplicated domains","Stl_Maillage::deleteDuplicatedDomains","Stl_Bool::fixLocalDefaults"),
("  identical domains","Stl_Bool::deleteIdenticalDomains","Stl_Bool::fixLocalDefaults"),
("  stray sheets","cln_delete_stray_sheets","Stl_Bool::fixLocalDefaults"),
("  small-size passes","Stl_Bool::smallSize","Stl_Bool::fixLocalDefaults"),
("  bad-shape passes","Stl_Bool::badShape","Stl_Bool::fixLocalDefaults"),
("  overlap passes","Stl_Bool::overlap","Stl_Bool::fixLocalDefaults"),
("  sewing (slits, double contours, manifold free edges)",("Stl_Bool::coutureSimpleFente","Stl_Bool::coutureDoubleContour","Stl_Maillage::sewManifoldFreeEdges"),"Stl_Bool::fixLocalDefaults"),
("  hole filling","Stl_Bool::fillHoles","Stl_Bool::fixLocalDefaults"),
("  point fusions","Stl_Maillage::ressoudePoints","Stl_Bool::fixLocalDefaults"),
("collision search (plane sweeps)","cln_collision_search_stage",None),
("  tested-pair set insertion","cln_id_pair_set_insert","cln_collision_search_stage"),
("crossing resolution by tracing (its exact search)","cln_resolve_by_tracing",None),
("exact crossing resolution","cln_resolve_collisions",None),
("  contact faces","cln_remove_contact_faces","cln_resolve_collisions"),
("rebuilds (rebuildMesh, rebuildMeshLinked, rebuildTopology)",("Stl_Bool::rebuildMesh","Stl_Bool::rebuildMeshLinked","Stl_Bool::rebuildTopology"),None),
("output (quorvane_cleaner_get_mesh)","quorvane_cleaner_get_mesh",None),
("the program's own check (surface_topology)","qv_surfaces::surface_topology",None),
("edge fan counts, self (all callers)","@Stl_Triedge::fanCount",None)]
def frames(b):
    fr=[]
    for l in b.split('\n'):
        l=l.strip()
        if not l: continue
        p=l.split(' ',1)
        if len(p)<2: continue
        s=re.sub(r'\+0x[0-9a-f]+','',p[1]); s=re.sub(r' \(.*\)$','',s)
        s=s if s.startswith('(anon') else re.sub(r'\(.*','',s)
        fr.append(s)
    return fr
res={}
fs=[]
for a in args:
    f,_,own=a.partition('@')
    freq=float(own) if own else F
    fs.append(f)
    st=[frames(b) for b in open(f).read().split('\n\n')]
    out=[]
    for name,fn,parent in rows:
        n=0
        for fr in st:
            if not fr: continue
            if isinstance(fn,str) and fn.startswith('@'):
                n+= fr[0]==fn[1:]
                continue
            fns=fn if isinstance(fn,tuple) else (fn,)
            if parent and parent not in fr: continue
            if any(x in fr for x in fns): n+=1
        out.append(n/freq)
    res[f]=out
if tsv:
    for i,(name,_,_) in enumerate(rows):
        print(name+"\t"+"\t".join("%.3f"%res[f][i] for f in fs))
    sys.exit(0)
print("| stage | "+" | ".join(fs)+" |")
print("|---|"+"---:|"*len(fs))
for i,(name,_,_) in enumerate(rows):
    print("| "+name+" | "+" | ".join("%.2f s"%res[f][i] for f in fs)+" |")
