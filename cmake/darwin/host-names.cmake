# The host's names a module may import, for the strict link (README.md):
# every name the host's plug-in headers declare EXTERN (m_pd.h, m_imp.h,
# s_stuff.h), and those of host-extra.txt. Writes <out> with one
# "-U _<name>" per line, a response file for ld64.lld: each name may stay
# undefined, for the host to resolve at load time; any other undefined name
# fails the link.
function(tessel_darwin_host_names include_dir out)
  set(names "")
  foreach(header m_pd.h m_imp.h s_stuff.h)
    if(NOT EXISTS ${include_dir}/${header})
      continue()
    endif()
    file(READ ${include_dir}/${header} text)
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")    # comments
    string(REGEX REPLACE "\n[ \t]*#[^\n]*" "\n" text "\n${text}")            # preprocessor lines
    string(REGEX MATCHALL "EXTERN[^;{]*" decls "${text}")                  # up to the ';'

    foreach(decl ${decls})
      string(REGEX REPLACE "[\n\t ]+" " " decl "${decl}")
      if(decl MATCHES "\\( ?\\* ?([A-Za-z_][A-Za-z0-9_]*) ?\\) ?\\(")       # pointer to function
        list(APPEND names ${CMAKE_MATCH_1})
      elseif(decl MATCHES "^[^(]*[ *]([A-Za-z_][A-Za-z0-9_]*) ?\\(")         # function
        list(APPEND names ${CMAKE_MATCH_1})
      else()                                                                 # variables: a, b, c
        string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]* ?(\\[[A-Za-z0-9_ ]*\\])? ?(,|$)" vars "${decl}")
        foreach(v ${vars})
          string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" v "${v}")
          list(APPEND names ${v})
        endforeach()
      endif()
    endforeach()
  endforeach()
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/host-extra.txt extra REGEX "^[A-Za-z_]")
  foreach(line ${extra})
    string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" name "${line}")
    list(APPEND names ${name})
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  list(LENGTH names count)
  if(count LESS 200)
    message(FATAL_ERROR "only ${count} host names found in ${include_dir}: is it the host's include folder?")
  endif()
  set(rsp "")
  foreach(name ${names})
    string(APPEND rsp "-U _${name}\n")
  endforeach()
  file(WRITE ${out} "${rsp}")
endfunction()
