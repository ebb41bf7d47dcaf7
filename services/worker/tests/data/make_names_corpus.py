#!/usr/bin/env python3
"""Writes names-corpus.jsonl: Brazilian texts with their expected findings.

Names are marked [[Nome]]; other data {TIPO|valor}. Templates and people
come in two disjoint halves: "dev" (for tuning the recogniser) and "test"
(held out). The people were written for this corpus, not taken from the
name model's sources. Usage: make_names_corpus.py [OUTPUT]
"""
import json
import random
import sys
from pathlib import Path

# People: given names from everywhere in Brazil (common, regional, rare,
# compound), surnames with particles and surnames that are also words.
PEOPLE = {
    "dev": [
        "Maria Aparecida dos Santos", "José Ribamar Ferreira", "Francisca Edileuza Bezerra",
        "Raimundo Nonato da Silva", "Antônio Carlos Pereira", "Kauã Henrique Lima",
        "Railson Araújo Costa", "Edicleide Gomes de Oliveira", "Jucélia Cavalcante",
        "Cleidiane Sousa Rocha", "Valdirene Moura", "Gervásio Ramalho", "Odete Brandão",
        "Yasmin do Paixão", "Rosa Branco", "Vitória Regina Castro", "Benedita da Cruz",
        "Cícero Romão Batista", "Thaís Helena Moreira", "Anderson Wesley Nunes",
        "Maicon Douglas de Oliveira", "Kelly Cristina Freitas", "Jaqueline Fontes",
        "Dalva Assunção", "Luiz Fernando Carvalho", "Ana Beatriz Leite", "Pedro Henrique Coelho",
        "Sebastiana Pinto", "Josué Prado Leal", "Francivaldo Nascimento", "Luzia Cordeiro",
        "Iolanda Campos Ramos", "Gilmar Torres", "Marlene das Neves", "Wellington Reis",
        "Érica Tavares", "Rogério Dantas de Albuquerque", "Fabíola Menezes",
        "Juscelino Barreto", "Celeste Maria Furtado", "Domingos Sávio Peixoto",
        "Lucimara Bastos", "Heloísa Siqueira Prates", "Adalberto Teles", "Nair Guedes",
        "João Vitor Pimentel", "Estela Marques Viana", "Ozéias Fagundes", "Neusa Aguiar",
        "Deolinda Arruda",
    ],
    "test": [
        "Francisca das Chagas Lima", "Manoel Messias Bezerra", "Irene de Fátima Souza",
        "Joaquim Nabuco Teixeira", "Eliane Cristina Barbosa", "Ubirajara Guimarães",
        "Iracema Tabajara", "Gleiciane Alves", "Ronivaldo Matos", "Zenaide Ribeiro",
        "Ednaldo Pereira", "Aurora Monteiro", "Graça Maria Vasconcelos", "Benedito Rocha",
        "Luana Carvalho", "Cássio Ramos Filho", "Tereza Cristina Pires", "Marcos Vinícius Lopes",
        "Lindalva Medeiros", "Valdemar Junqueira", "Arlete Sampaio", "Nivaldo Correia",
        "Socorro Maria Queiroz", "Damião Bezerra de Melo", "Priscila Pinheiro",
        "Jéssica Nogueira", "Thiago Henrique Brito", "Sueli Aparecida Rosa", "Geraldo Magela Dias",
        "Raquel Santana", "Francielle Duarte", "Otávio Augusto Lacerda", "Bruna Caroline Xavier",
        "Emanuel Fonseca", "Vera Lúcia Branco", "Adriano Leite Moreira", "Clarice Falcão",
        "Severino Ramos do Nascimento", "Jandira Coutinho", "Hermes Bittencourt",
        "Rafaela Cunha", "Everaldo Sales", "Maria do Carmo Paixão", "Isadora Campos",
        "Wanderley Moraes", "Conceição Evaristo Lima", "Brenda Vieira", "Caetano Rocha Prado",
        "Janaína Holanda", "Moisés Cardoso",
    ],
}

TEMPLATES = {
    "dev": [
        "CONTRATANTE: [[{P}]], brasileira, casada, portadora do CPF {{CPF|{cpf}}}, residente na {street}, {city}.",
        "Pelo presente instrumento, [[{P}]], inscrito no CPF sob o nº {{CPF|{cpf}}}, doravante LOCATÁRIO, e a {company}, CNPJ {{CNPJ|{cnpj}}}, ajustam o que segue.",
        "Excelentíssimo Senhor Doutor Juiz de Direito da {court}. [[{P}]], já qualificada nos autos, vem respeitosamente requerer a juntada.",
        "Oi [[{G}]], tudo bem? Segue a planilha revisada. Qualquer dúvida me liga no {{TELEFONE|{tel}}}. Abraços, [[{P2}]]",
        "Ata da reunião de {date_words}. Presentes: [[{P}]], [[{P2}]] e [[{P3}]]. Pauta: renovação do contrato com a {company}.",
        "{PU_MARK};{{CPF|{cpf}}};{city};{{TELEFONE|{tel}}};ativo",
        "RELATÓRIO DE ATENDIMENTO — PACIENTE: [[{PU}]] — DATA: {{DATA|{date}}}",
        "A Sra. [[{P}]] compareceu ao escritório e informou que o imóvel fica em {city}, CEP {{CEP|{cep}}}.",
        "Encaminho o currículo de [[{P}]] (e-mail {{EMAIL|{email}}}) para a vaga de analista em {city}.",
        "O réu [[{P}]] foi citado no endereço {street}, conforme certidão do oficial.",
        "Assinado por [[{P}]] em {{DATA|{date}}}, na presença das testemunhas [[{P2}]] e [[{P3}]].",
        "Prezada [[{G}]], confirmamos o pagamento da fatura de {month} pela {company}.",
        "Combinei com [[{P}]] de revisar a minuta na sexta; a [[{G2}]] fica com as certidões.",
        "Nome: [[{P}]]\nCPF: {{CPF|{cpf}}}\nTelefone: {{TELEFONE|{tel}}}\nE-mail: {{EMAIL|{email}}}",
        "Segundo [[{P}]], a audiência na {court} foi adiada para {month}.",
    ],
    "test": [
        "CONTRATADO: [[{P}]], brasileiro, solteiro, CPF {{CPF|{cpf}}}, domiciliado em {city}.",
        "Outorgante: [[{PU}]], CPF {{CPF|{cpf}}}. Outorgado: [[{P2}]], advogado.",
        "Meritíssimo Juiz da {court}: [[{P}]], por sua advogada, vem expor e requerer o que segue.",
        "Bom dia, [[{G}]]! Conseguiu falar com o pessoal da {company}? Me manda mensagem no {{TELEFONE|{tel}}}. [[{P2}]]",
        "Reunião de {date_words} — participantes: [[{P}]]; [[{P2}]]; [[{P3}]]. Próximo passo: visita em {city}.",
        "{{DATA|{date}}}\t{PU_MARK}\t{{EMAIL|{email}}}\t{city}",
        "DECLARAÇÃO\n\nEu, [[{PU}]], declaro para os devidos fins que resido na {street}, CEP {{CEP|{cep}}}.",
        "O Dr. [[{P}]] pediu que a perícia fosse remarcada para {month}, em {city}.",
        "Favor emitir a nota em nome de [[{P}]], CPF {{CPF|{cpf}}}, e enviar para {{EMAIL|{email}}}.",
        "A autora [[{P}]] ajuizou a ação contra a {company}, CNPJ {{CNPJ|{cnpj}}}, perante a {court}.",
        "Atenciosamente,\n[[{P}]]\nDepartamento Financeiro — {company}",
        "Liguei para [[{P}]] às 14h; ela disse que [[{G2}]] vai levar os documentos até {city}.",
        "Cliente: [[{P}]] | Telefone: {{TELEFONE|{tel}}} | Cidade: {city}",
        "Conforme conversado com [[{P}]], o prazo vence em {{DATA|{date}}}.",
        "Testemunhas: 1) [[{P}]]; 2) [[{P2}]].",
    ],
}

# Look-alikes that are not people: places, streets, companies, courts.
CITIES = {
    "dev": ["São Paulo", "Rio de Janeiro", "Belo Horizonte", "Porto Alegre", "Feira de Santana",
            "São José dos Campos", "Campina Grande", "Juiz de Fora", "Vitória da Conquista",
            "Santa Maria", "Teresina", "Natal"],
    "test": ["Salvador", "Recife", "Fortaleza", "Florianópolis", "Campo Grande", "Ribeirão Preto",
             "Duque de Caxias", "Governador Valadares", "São Luís", "Mato Grosso do Sul",
             "Santo André", "Goiânia"],
}
STREETS = {
    "dev": ["Rua Maria Antônia, 120", "Avenida Presidente Vargas, 455", "Rua José Bonifácio, 88",
            "Travessa Ana Néri, 12", "Alameda Santos, 1500"],
    "test": ["Rua Padre Cícero, 77", "Avenida Getúlio Vargas, 1020", "Rua Benjamin Constant, 31",
             "Praça Tiradentes, 5", "Rua Marechal Deodoro, 640"],
}
COMPANIES = {
    "dev": ["Pereira & Filhos Ltda.", "Carvalho Engenharia Ltda", "Silva Transportes S.A.",
            "Construtora Andrade Lima", "Padaria Santa Luzia"],
    "test": ["Rocha Advogados Associados", "Farmácia São João", "Coelho Distribuidora Ltda",
             "Moura & Cia", "Supermercado Bom Preço"],
}
COURTS = {
    "dev": ["1ª Vara Cível da Comarca de Campinas", "Vara do Trabalho de Osasco",
            "Tribunal de Justiça de Minas Gerais"],
    "test": ["2ª Vara de Família do Foro Central", "Tribunal Regional Federal da 3ª Região",
             "Comarca de Maringá"],
}
MONTHS = ["janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto",
          "setembro", "outubro", "novembro", "dezembro"]

# Texts with no person at all; capitalised words that are also names stand
# here as words, places or companies.
NO_PERSON = {
    "dev": [
        "Rosa é a cor preferida da equipe para o novo logotipo.",
        "Branco ou cinza? A fachada ainda não foi decidida.",
        "O escritório de São Paulo fecha às 18h; o do Rio de Janeiro, às 17h.",
        "Reunião em Vitória, {date_words}, com a diretoria regional.",
        "Natal, 12 de dezembro de 2024.",
        "A Pereira & Filhos Ltda. entregou as notas de maio.",
        "Processo em trâmite na 3ª Vara Cível da Comarca de Santa Maria.",
        "A obra da Rua José Bonifácio começa em março.",
        "Carvalho, pinho e eucalipto foram as madeiras orçadas.",
        "CONTRATO DE PRESTAÇÃO DE SERVIÇOS — CLÁUSULA PRIMEIRA — DO OBJETO",
        "Banco do Brasil, agência Centro, Belo Horizonte/MG.",
        "Santa Casa de Misericórdia de Porto Alegre.",
    ],
    "test": [
        "Vitória! O time venceu a final em Fortaleza.",
        "Clara e objetiva, a cláusula quarta não deixa dúvidas.",
        "Nossa filial de Florianópolis mudou para a Avenida Beira-Mar Norte.",
        "Recife, 3 de abril de 2025.",
        "A Farmácia São João abriu nova loja em Goiânia.",
        "Tribunal de Justiça do Estado de São Paulo — Seção de Direito Privado.",
        "Leite, ovos e farinha: lista da cantina para junho.",
        "RELATÓRIO MENSAL DE VENDAS — REGIÃO NORDESTE",
        "A Moura & Cia venceu a licitação de Campo Grande.",
        "Rio Grande do Sul e Santa Catarina tiveram chuvas fortes em maio.",
        "O pinheiro do Parque Ibirapuera caiu com o vento.",
        "Praia Grande e São Vicente receberam as obras.",
    ],
}


# Written one by one: names in other positions and forms than the templates'.
WRITTEN = {
    "dev": [
        "Quem assina a procuração é o Sr. [[Joaquim]]? Não, é a filha dele, [[Lorena Bittar]].",
        "Lembrete: levar o laudo da Dra. [[Marília Kuhn]] para a perícia.",
        "[[Eduarda]] e [[Kléber]] ficaram com a revisão do capítulo 3.",
        "Segundo o depoimento de [[Sirlene Aparecida Moraes]], o veículo estava estacionado.",
        "PARTES: [[ODAIR JOSÉ DA CONCEIÇÃO]] (autor) e BANCO DO BRASIL S.A. (réu).",
        "A testemunha [[Gumercindo Alves]] confirmou o horário.",
        "Falei com a [[Rosângela]] do financeiro; ela reenvia o boleto hoje.",
        "Aniversariantes de março: [[Patrícia Lemos]], [[Ivo Sardinha]] e [[Tânia Regina Beltrão]].",
        "Paciente [[Osmarina Lopes de Jesus]], 67 anos, queixa de dor lombar.",
        "O inventário de [[Belmiro Guedes Filho]] segue no cartório.",
        "Recebido de [[Nathália Cristine Pacheco]] o valor de R$ 1.200,00 referente ao aluguel.",
        "Encaminhar para [[Wesley]] e [[Jennifer]] a ata de ontem.",
        "Quinta-feira tem visita técnica em Campinas; confirmar com [[Alcides Prudêncio]].",
        "[[Mariana Castelo Branco]] pediu cópia integral dos autos.",
        "A carta foi endereçada à Prefeitura de Sorocaba, aos cuidados de [[Hélio Batista]].",
        "Responsável técnico: Eng. [[Valter Sobral]], CREA 123456.",
        "Os irmãos [[Caio]] e [[Otávio Lacerda Neto]] dividem o imóvel.",
        "Abril foi o melhor mês de vendas da loja da Avenida Paulista.",
        "Maio e junho ficaram abaixo da meta no Paraná e em Santa Catarina.",
        "Cruzeiro do Sul Educacional assinou o convênio com a Universidade Federal.",
    ],
    "test": [
        "Quem vai à audiência é a [[Jussara Figueiredo]]; o [[Almir]] fica no escritório.",
        "Lembrar a Dona [[Cotinha]] de trazer o RG original.",
        "[[Leandro]] e [[Samara]] revisam a planilha de custos até amanhã.",
        "De acordo com [[Marinalva Teixeira de Souza]], o portão estava aberto.",
        "REQUERENTE: [[JOSEFA MARIA DA SILVA]] — REQUERIDO: INSS.",
        "O perito [[Anselmo Vilela]] entregou o laudo complementar.",
        "Peça para a [[Cristiane]] do RH atualizar o cadastro.",
        "Escala de plantão: [[Reinaldo Aguiar]], [[Tatiane Serrano]] e [[Murilo Pádua]].",
        "Paciente [[Genésio Ferraz]], 54 anos, hipertenso, retorno em 30 dias.",
        "O espólio de [[Antenor Cabral Júnior]] tem dois imóveis em Minas Gerais.",
        "Recibo: recebi de [[Vanessa Lorena Quintão]] a quantia de R$ 850,00.",
        "Mandar para [[Kaique]] e [[Stefany]] o resumo da reunião.",
        "Sexta-feira tem vistoria em Londrina; avisar [[Rubens Padilha]].",
        "[[Luísa Sampaio Prado]] solicitou vista dos autos.",
        "Ofício à Câmara Municipal de Jundiaí, a/c de [[Sérgio Valadão]].",
        "Engenheiro responsável: [[Otacílio Braga]], CREA 654321.",
        "As sócias [[Lívia]] e [[Helena Freire Campos]] assinaram o aditivo.",
        "Outubro começou com chuva forte em Belo Horizonte.",
        "Dezembro e janeiro são meses de férias coletivas na unidade de Curitiba.",
        "Santa Helena Alimentos renovou o contrato de fornecimento.",
    ],
}


def cpf(rng):
    base = [rng.randint(0, 9) for _ in range(9)]
    for weight in (10, 11):
        total = sum(d * (weight - i) for i, d in enumerate(base))
        base.append((total * 10) % 11 % 10)
    d = "".join(map(str, base))
    return f"{d[:3]}.{d[3:6]}.{d[6:9]}-{d[9:]}" if rng.random() < 0.8 else d


def cnpj(rng):
    base = [rng.randint(0, 9) for _ in range(8)] + [0, 0, 0, 1]
    for weights in ([5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2], [6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2]):
        rest = sum(d * w for d, w in zip(base, weights)) % 11
        base.append(0 if rest < 2 else 11 - rest)
    d = "".join(map(str, base))
    return f"{d[:2]}.{d[2:5]}.{d[5:8]}/{d[8:12]}-{d[12:]}"


def phone(rng):
    ddd = rng.choice(["11", "21", "31", "41", "61", "71", "81", "85", "92"])
    if rng.random() < 0.7:
        return f"({ddd}) 9{rng.randint(1000, 9999)}-{rng.randint(1000, 9999)}"
    return f"({ddd}) {rng.randint(2000, 5999)}-{rng.randint(1000, 9999)}"


def fill(template, split, rng):
    people = rng.sample(PEOPLE[split], 3)
    given = [p.split()[0] for p in people]
    day, month = rng.randint(1, 28), rng.randint(1, 12)
    values = {
        "P": people[0], "P2": people[1], "P3": people[2], "G": given[0], "G2": given[1],
        "PU": people[0].upper(), "PU_MARK": "[[" + people[0].upper() + "]]",
        "cpf": cpf(rng), "cnpj": cnpj(rng), "tel": phone(rng),
        "cep": f"{rng.randint(10000, 99999)}-{rng.randint(100, 999)}",
        "date": f"{day:02d}/{month:02d}/{rng.randint(2019, 2026)}",
        "date_words": f"{day} de {MONTHS[month - 1]}", "month": MONTHS[rng.randint(0, 11)],
        "email": f"{rng.choice(['contato', 'financeiro', 'juridico', 'rh'])}{rng.randint(1, 99)}"
                 f"@{rng.choice(['exemplo.com.br', 'empresa.com', 'escritorio.adv.br'])}",
        "city": rng.choice(CITIES[split]), "street": rng.choice(STREETS[split]),
        "company": rng.choice(COMPANIES[split]), "court": rng.choice(COURTS[split]),
    }
    text = template
    for key in sorted(values, key=len, reverse=True):
        text = text.replace("{" + key + "}", values[key])
    return text.replace("{{", "{").replace("}}", "}")


def main():
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("names-corpus.jsonl")
    rng = random.Random(20241214)
    lines = []
    for split in ("dev", "test"):
        for round_ in range(10):
            for template in TEMPLATES[split]:
                lines.append({"split": split, "texto": fill(template, split, rng)})
        for text in NO_PERSON[split]:
            lines.append({"split": split, "texto": fill(text, split, rng)})
        for text in WRITTEN[split]:
            lines.append({"split": split, "texto": text})
    with open(output, "w", encoding="utf-8") as out:
        for line in lines:
            out.write(json.dumps(line, ensure_ascii=False) + "\n")
    print(f"{output.name}: {len(lines)} textos")


if __name__ == "__main__":
    main()
